// The composite USB product jobs against a box whose video (MI_00) and audio (MI_01) interfaces
// sit below one composite USB device: the Windows version gate with the hotfix, the two interface
// installs, the product tools, and the uninstall.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceMachine.h"
#include "Hz842_Install_thread.h"
#include "Hz842_unInstall_thread.h"
#include "InstallJob.h"
#include "JobChecks.h"
#include "ProductSetting.h"
#include "ProductThreadFixture.h"
#include "wdh235_install_thread.h"
#include "wdh235_unInstall_thread.h"

namespace {

const std::string HotfixFolder = ToolFolder + "WindowsXP_822603\\";
const char* const HotfixKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\HotFix\\KB822603";
const char* const Xp1Error =
    "Error: To install this driver, you must be running Windows XP Service Pack 1.Please install Windows XP Service "
    "Pack 1 on this computer to install this enhanced driver.";
const char* const W2kError =
    "Error: To install this driver, you must be running Windows 2000 Service Pack 4.Please install Windows 2000 "
    "Service Pack 4 on this computer to install this enhanced driver.";

std::string UsbIdOf(WORD vendor, WORD product, const char* mi)
{
    return "USB\\VID_" + std::string(IntToHex(vendor, 4)) + "&PID_" + std::string(IntToHex(product, 4)) + mi;
}

struct BoxProduct {
    int deviceId = 235;
    WORD vendor = 0x1E3B;
    WORD product = 0x2351;
};

class CompositeUsbTest : public ProductThreadTest {
protected:
    // The box plugged into a machine with its video and audio packages and the product tools beside
    // the tool.
    void MakeMachine(winsim::MachineBuilder builder, const BoxProduct& box)
    {
        box_ = box;
        winsim::UsbDevice device = Usb(box.vendor, box.product);
        device.functions = 2;
        builder.usb_device(device)
            .then(DriverPackage(ToolFolder + "inf\\video.inf", {UsbIdOf(box.vendor, box.product, "&MI_00")},
                                "DCamUSBEMPIA"))
            .then(DriverPackage(ToolFolder + "inf\\audio.inf", {UsbIdOf(box.vendor, box.product, "&MI_01")},
                                "emAudio"))
            .program_file(ToolFolder + "EmpiaEpromTool.exe")
            .program_file(ToolFolder + "inf\\Wdh235_FwDownLoad.exe");
        Use(builder);
    }

    // The product's two INF files for every Windows version, unless only the video one is asked for.
    void MakeProduct(bool withAudio = true, const char* name = "Box")
    {
        std::vector<std::pair<int32_t, const char*>> values = {
            {ParamId::OemProductName, name},
            {ParamId::OsNeeded, "This box needs Windows XP SP2."},
            {ParamId::driver2000Path, "inf"},
            {ParamId::driver98Path, "inf"},  // Vista 32-bit's folder
        };
        for (const int32_t method : {ParamId::DrvInstallType_XP32, ParamId::DrvInstallType_XP2K,
                                     ParamId::DrvInstallType_Vista32}) {
            values.emplace_back(method, "3");
        }
        for (const int32_t first : {ParamId::InfFileNameXp32_0, ParamId::InfFileName2K_0, ParamId::InfFileNameVista32_0}) {
            values.emplace_back(first, "video.inf");
            if (withAudio) {
                values.emplace_back(first + 1, "audio.inf");
            }
        }
        UseProduct(box_.deviceId, values);
    }

    void RunInstall()
    {
        if (box_.deviceId == 235) {
            Run<Wdh235_install>();
        } else {
            Run<Hz842_install>();
        }
    }

    bool Installed(const char* mi) { return HasDriver(machine(), UsbIdOf(box_.vendor, box_.product, mi)); }

    BoxProduct box_;
};

struct GateCase {
    const char* label;
    int deviceId;
    const char* preset;
    WORD servicePack;
    bool hotfixFolder;
    bool hotfixInstalled;
    WORD vendor;
    const char* error;  // null: the install goes on
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << c.label; }

class VersionGateTest : public CompositeUsbTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(VersionGateTest, LetsTheSupportedVersionsInstallBothInterfaces)
{
    const GateCase& c = GetParam();
    winsim::MachineBuilder builder(c.preset);
    builder.elevated().service_pack(c.servicePack == 0 ? "" : "Service Pack " + std::to_string(c.servicePack), c.servicePack)
        .locale(0x0407, 0x0407);  // German
    if (c.hotfixFolder) {
        for (const char* language : {"ENU", "CHT", "CHS", "JPN"}) {
            const std::string file = std::string("WindowsXP-KB822603-x86-") + language + ".exe";
            builder.program_file(HotfixFolder + file, {.name = file});
        }
    }
    if (c.hotfixInstalled) {
        builder.reg_key(HotfixKey);
    }
    if (c.error != nullptr) {
        builder.then([](winsim::Machine& m) { m.script().answer(IDOK, "Error"); });
    }
    MakeMachine(builder, {c.deviceId, c.vendor, 0x2351});
    MakeProduct();
    RunInstall();

    const bool hotfixStep = c.hotfixFolder && c.servicePack == 1 && std::string(c.preset) == "xp32";
    const bool hotfixRuns = hotfixStep && !c.hotfixInstalled;
    EXPECT_EQ(machine().programs().command_lines("WindowsXP-KB822603-x86-ENU.exe"),
              hotfixRuns ? std::vector<std::string>{"\"" + HotfixFolder + "WindowsXP-KB822603-x86-ENU.exe\""}
                         : std::vector<std::string>{});
    EXPECT_EQ(machine().registry().open(HotfixKey) != nullptr, c.hotfixInstalled || hotfixRuns);
    std::vector<Report> reports;
    if (hotfixStep) {
        reports.push_back({"Installing Hotfix KB822603.", 10});
    }
    if (c.error != nullptr) {
        EXPECT_EQ(MessageBoxTexts(machine()), (std::vector<std::string>{c.error}));
        EXPECT_EQ(job_->Final().Result, 0);
        EXPECT_FALSE(Installed("&MI_00"));
        EXPECT_FALSE(Installed("&MI_01"));
        EXPECT_EQ(job_->Reports(), reports);
        return;
    }
    reports.push_back({"Installing Box Video Drivers.", 40});
    reports.push_back({"Installing Box Audio Drivers.", 60});
    EXPECT_EQ(job_->Reports(), reports);
    EXPECT_TRUE(machine().message_boxes().empty());
    EXPECT_EQ(job_->Final().Result, 1);
    EXPECT_TRUE(Installed("&MI_00"));
    EXPECT_TRUE(Installed("&MI_01"));
    EXPECT_EQ(needReboot_, c.vendor == OemUsbVendorId ? 1 : 0);
}

const GateCase GateCases[] = {
    {"Win2000Sp3", 235, "2000", 3, false, false, 0x1E3B, W2kError},
    {"Win2000Sp4", 842, "2000", 4, false, false, 0x1E3B, nullptr},
    {"XpSp1WithoutHotfixFolder", 235, "xp32", 1, false, false, 0x1E3B, nullptr},
    {"XpSp1HotfixMissing", 842, "xp32", 1, true, false, 0x1E3B, nullptr},
    {"XpSp1HotfixInstalled", 235, "xp32", 1, true, true, 0x1E3B, nullptr},
    {"XpSp2", 842, "xp32", 2, true, false, 0x1E3B, nullptr},
    {"XpWithoutServicePack", 842, "xp32", 0, false, false, 0x1E3B, Xp1Error},
    {"XpWithoutServicePackOemBox", 235, "xp32", 0, false, false, OemUsbVendorId, "Error: This box needs Windows XP SP2."},
    {"XpSp2OemBoxAsksForRestart", 235, "xp32", 2, false, false, OemUsbVendorId, nullptr},
    {"Vista", 235, "vista32", 0, false, false, 0x1E3B, nullptr},
    // Windows 7 installs as Vista does; only 235 passes the gate there.
    {"Windows7For235", 235, "7x86", 1, false, false, 0x1E3B, nullptr},
    {"Windows7For842", 842, "7x86", 1, false, false, 0x1E3B, Xp1Error},
};
INSTANTIATE_TEST_SUITE_P(Versions, VersionGateTest, ::testing::ValuesIn(GateCases),
                         [](const auto& info) { return std::string(info.param.label); });

// After the install, product 235 starts its firmware tool from its driver folder and product 842
// runs its EEPROM tool with the configured reset word, both by quoted full paths.
TEST_F(CompositeUsbTest, TheProductToolsRunAfterTheInstall)
{
    MakeMachine(winsim::MachineBuilder("xp32").service_pack("Service Pack 2", 2), {235});
    MakeProduct();
    RunInstall();
    EXPECT_EQ(machine().programs().command_lines("Wdh235_FwDownLoad.exe"),
              (std::vector<std::string>{"\"" + ToolFolder + "inf\\Wdh235_FwDownLoad.exe\""}));
    EXPECT_TRUE(machine().programs().command_lines("EmpiaEpromTool.exe").empty());

    MakeMachine(winsim::MachineBuilder("xp32")
                    .service_pack("Service Pack 2", 2)
                    .reg_sz("HKLM\\Software\\Tavikon\\InstllShield_Install", "EepromResetWord", "w0rd"),
                {842});
    machine().files().write(ToolFolder + "EmpiaEpromTool.exe", winsim::program_file_contents({.name = "eeprom-tool"}));
    std::vector<std::string> received;
    machine().programs().add("eeprom-tool", [&](winsim::ProgramRun& run) {
        received = run.args;
        return winsim::ProgramResult{};
    });
    MakeProduct();
    RunInstall();
    EXPECT_EQ(received, (std::vector<std::string>{"/s", "resetEprom", "w0rd"}));
    // The machine's record of the run and its log keep the word secret.
    EXPECT_EQ(machine().programs().command_lines("EmpiaEpromTool.exe"),
              (std::vector<std::string>{"\"" + ToolFolder + "EmpiaEpromTool.exe\" /s resetEprom ***"}));
    EXPECT_TRUE(machine().programs().command_lines("Wdh235_FwDownLoad.exe").empty());
    EXPECT_FALSE(machine().log().contains("w0rd"));
}

// The product name goes into the texts as it stands, never as a format.
TEST_F(CompositeUsbTest, WithoutTheAudioInfTheInstallSaysSoAndInstallsNothing)
{
    MakeMachine(winsim::MachineBuilder("xp32").service_pack("Service Pack 2", 2), {842});
    machine().script().answer(IDOK, "Error");
    MakeProduct(false, "Box %s%n%d");
    RunInstall();
    EXPECT_EQ(job_->Final().Result, 0);
    EXPECT_EQ(MessageBoxTexts(machine()), (std::vector<std::string>{"Error: Installing Box %s%n%d failed: its video and audio INF "
                                                    "files are not both set for this Windows version."}));
    EXPECT_FALSE(Installed("&MI_00"));
}

TEST_F(CompositeUsbTest, TheUninstallRemovesTheInterfacesDriversInfCopiesAndServices)
{
    for (const int deviceId : {235, 842}) {
        SCOPED_TRACE(deviceId);
        MakeMachine(winsim::MachineBuilder("xp32").service_pack("Service Pack 2", 2), {deviceId});
        MakeProduct();
        RunInstall();
        ASSERT_TRUE(Installed("&MI_00"));
        ASSERT_TRUE(Installed("&MI_01"));
        ASSERT_TRUE(HasService(machine(), "DCamUSBEMPIA"));

        if (deviceId == 235) {
            Run<Wdh235_unInstall>();
        } else {
            Run<Hz842_unInstall>();
        }
        // One walk per hardware id of the product: the video INF's and the audio INF's.
        const std::vector<Report> walk = {{"Removing Audio Device driver.", 0},
                                          {"Removing Video Device driver.", 20},
                                          {"Removing USB Composite Device driver.", 40},
                                          {"Check Device status.", 60}};
        std::vector<Report> reports = walk;
        reports.insert(reports.end(), walk.begin(), walk.end());
        reports.insert(reports.end(), {{"Searching INF files.", 80},
                                       {"Deleting INF files.", 90},
                                       {"Unistall complete", 100},
                                       {"Unregistering Driver Service.", 50},
                                       {"Unregistering Driver Service.", 100}});
        EXPECT_EQ(job_->Reports(), reports);
        EXPECT_EQ(job_->Final().Result, 1);
        EXPECT_TRUE(machine().message_boxes().empty());
        EXPECT_FALSE(Installed("&MI_00"));
        EXPECT_FALSE(Installed("&MI_01"));
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({UsbIdOf(0x1E3B, 0x2351, "&MI_00")}, "DCamUSBEMPIA")), 0);
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({UsbIdOf(0x1E3B, 0x2351, "&MI_01")}, "emAudio")), 0);
        // The services go after the INF copies that installed them.
        EXPECT_FALSE(HasService(machine(), "DCamUSBEMPIA"));
        EXPECT_FALSE(HasService(machine(), "emAudio"));
        EXPECT_FALSE(machine().log().contains("is no driver of the product"));
    }
}

// Devices that cannot be removed stay installed: the uninstall says so for each hardware id and
// fails.
TEST_F(CompositeUsbTest, AnUninstallThatLeavesTheInterfacesInstalledFails)
{
    for (const int deviceId : {235, 842}) {
        SCOPED_TRACE(deviceId);
        MakeMachine(winsim::MachineBuilder("xp32").service_pack("Service Pack 2", 2), {deviceId});
        MakeProduct();
        RunInstall();
        ASSERT_TRUE(Installed("&MI_00"));
        machine().devices().faults().remove_device_error = ERROR_ACCESS_DENIED;
        machine().script().answer(IDOK, "Error", "Removing Box device driver failed.");
        machine().script().answer(IDOK, "Error", "Removing Box device driver failed.");
        if (deviceId == 235) {
            Run<Wdh235_unInstall>();
        } else {
            Run<Hz842_unInstall>();
        }
        EXPECT_EQ(job_->Final().Result, 0);
        EXPECT_EQ(machine().script().pending(), 0u);
        EXPECT_TRUE(machine().script().failures().empty());
        EXPECT_TRUE(Installed("&MI_00"));
        EXPECT_TRUE(Installed("&MI_01"));
    }
}

}  // namespace
