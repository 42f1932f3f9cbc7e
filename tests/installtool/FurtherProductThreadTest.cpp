// The install job of product 536 and the install and uninstall jobs of the products 481, 846, 926
// and 7451 on a simulated machine: reports, prompts, drivers, driver store, services and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vcl/IniFiles.h>

#include "CopyInf_install_thread.h"
#include "General_install_thread.h"
#include "InstallThreadChoice.h"
#include "Ostools.h"
#include "ProductThreadFixture.h"
#include "Qf926_install_thread.h"
#include "Qf926_uninstall_thread.h"

namespace {

std::string UsbId(WORD product) { return "USB\\VID_1E3B&PID_" + std::string(IntToHex(product, 4)); }

// XP with the devices of these product ids plugged, and one driver package per slot, a.inf to
// f.inf, each for the device 0x9260 + slot.
winsim::MachineBuilder SlotMachine(const std::vector<WORD>& plugged, int slots)
{
    winsim::MachineBuilder builder("xp32");
    for (WORD product : plugged) {
        builder.usb_device(Usb(0x1E3B, product));
    }
    for (int slot = 0; slot < slots; ++slot) {
        const std::string name(1, char('a' + slot));
        builder.then(DriverPackage(ToolFolder + "inf\\" + name + ".inf", {UsbId(WORD(0x9260 + slot))}, "drv" + name));
    }
    return builder;
}

std::vector<const char*> SlotNames(int slots)
{
    static const char* const names[] = {"a.inf", "b.inf", "c.inf", "d.inf", "e.inf", "f.inf"};
    return std::vector<const char*>(names, names + slots);
}

TEST_F(ProductThreadTest, GeneralInstallInstallsEachSlotWithoutWaitingFirstAndFailsForAMissingInf)
{
    Use(SlotMachine({0x9260}, 1));
    auto values = XpInfSlots({"a.inf", "gone.inf"});
    values.emplace_back(ParamId::qInstall_Restart, "1");
    MakeProduct(536, values);
    machine().script().answer(IDOK, "Error", "The driver of gone.inf could not be installed.");
    const uint64_t start = machine().clock().now_ms();
    Run<General_install>();
    EXPECT_EQ(Reports(), (std::vector<Report>{{"Install a.inf", 15},
                                              {"Install gone.inf", 30},
                                              {"Waiting....", 90},
                                              {"Install Complete", 100}}));
    EXPECT_EQ(Final().Mode, InstallModeInstall);
    EXPECT_EQ(Final().Result, 0);
    EXPECT_TRUE(machine().script().failures().empty());
    // The thread base's second, 3 s after the install, 0.5 s for the missing INF, 3 s at the end.
    EXPECT_EQ(machine().clock().now_ms() - start, 7500u);
    EXPECT_TRUE(HasDriver(machine(), UsbId(0x9260)));
    EXPECT_EQ(needReboot_, 0);  // the restart setting is not read
    EXPECT_TRUE(Prompts().empty());
}

class Qf926InstallTest : public ProductThreadTest {
protected:
    void MakeQf926(int slots)
    {
        auto values = XpInfSlots(SlotNames(slots));
        values.emplace_back(ParamId::ConnectHardwareString, "Plug %DEVICE% in");
        values.emplace_back(ParamId::OemProductName, "the box");
        MakeProduct(926, values);
    }
};

TEST_F(Qf926InstallTest, InstallsTheFirstFiveSlotsOnceAnyDeviceOfTheProductIsThere)
{
    // Only the device of slot 5 is there: it ends the wait, but its slot is never installed.
    Use(SlotMachine({0x9265}, 6));
    MakeQf926(6);
    Run<Qf926_install>();
    EXPECT_TRUE(Prompts().empty());
    EXPECT_EQ(Reports(), (std::vector<Report>{{"Install a.inf", 0},
                                              {"Install b.inf", 20},
                                              {"Install c.inf", 40},
                                              {"Install d.inf", 60},
                                              {"Install e.inf", 80},
                                              {"Install INF files completely.", 100}}));
    EXPECT_EQ(Final().Result, 1);
    EXPECT_FALSE(HasDriver(machine(), UsbId(0x9265)));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({UsbId(0x9260)}, "drva")), 1);  // staged for its device
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({UsbId(0x9265)}, "drvf")), 0);
}

TEST_F(Qf926InstallTest, SlotsPastTheLastAreWaitedOver)
{
    Use(SlotMachine({0x9260}, 3));
    MakeQf926(3);
    Run<Qf926_install>();
    EXPECT_EQ(Reports(), (std::vector<Report>{{"Install a.inf", 0},
                                              {"Install b.inf", 20},
                                              {"Install c.inf", 40},
                                              {"Waiting...", 60},
                                              {"Waiting...", 80},
                                              {"Install INF files completely.", 100}}));
    EXPECT_TRUE(HasDriver(machine(), UsbId(0x9260)));
}

// A slot whose driver did not install, or whose INF file is missing, fails the job: the error
// names it and the job claims nothing.
TEST_F(Qf926InstallTest, AFailedOrMissingSlotEndsTheJobWithTheError)
{
    struct Case {
        const char* label;
        const char* missingFile;  // below the INF folder
        const char* error;
    };
    for (const Case& c : {Case{"driver file", "drva.sys", "The driver of a.inf could not be installed."},
                          Case{"INF file", "b.inf", "The driver of b.inf could not be installed."}}) {
        SCOPED_TRACE(c.label);
        Use(SlotMachine({0x9260}, 2));
        ASSERT_TRUE(DeleteFileA((ToolFolder + "inf\\" + c.missingFile).c_str()));
        machine().script().answer(IDOK, "Error", c.error);
        MakeQf926(2);
        Run<Qf926_install>();
        EXPECT_EQ(Final().Result, 0);
        EXPECT_EQ(Reports().back(), (Report{"Waiting...", 80}));
        EXPECT_EQ(machine().script().pending(), 0u);
        EXPECT_TRUE(machine().script().failures().empty());
    }
}

TEST_F(Qf926InstallTest, TheOldDriverGoesThenTheUserIsAskedForTheDevice)
{
    for (const bool plugs : {true, false}) {
        SCOPED_TRACE(plugs ? "plugged in" : "cancelled");
        Use(SlotMachine({0x9260}, 2));
        MakeQf926(2);
        Run<CopyInf_install>();
        ASSERT_TRUE(HasDriver(machine(), UsbId(0x9260)));
        // The user pulls the box to start afresh: the wait asks for it.
        UnplugUsb(0x9260)(machine());
        status_->Refresh();
        if (plugs) {
            machine().script().answer(IDOK, "Message", "Plug the box in", [](winsim::Machine& m) {
                auto lock = m.lock();
                m.devices().plug_usb(m, Usb(0x1E3B, 0x9261));
            });
        } else {
            machine().script().answer(IDCANCEL, "Message", "Plug the box in");
        }
        Run<Qf926_install>();
        EXPECT_EQ(Prompts(), std::vector<std::string>{"Plug the box in"});
        EXPECT_EQ(Final().Result, plugs ? 1 : 0);
        // The old package of slot 0 is gone, and comes back staged only when the job goes on.
        EXPECT_EQ(StoreCopiesOf(machine(), Inf({UsbId(0x9260)}, "drva")), plugs ? 1 : 0);
        EXPECT_EQ(HasDriver(machine(), UsbId(0x9261)), plugs);
        EXPECT_EQ(machine().script().pending(), 0u);
    }
}

struct Qf926Removal {
    const char* label;
    bool present;
    bool missingInf;
};

void PrintTo(const Qf926Removal& c, std::ostream* out) { *out << c.label; }

class Qf926UninstallTest : public ProductThreadTest, public ::testing::WithParamInterface<Qf926Removal> {};

// The driver service is stopped first only while the product is there; the closing steps (stop,
// module users, driver file, service) come after a walk that removed every filled slot.
TEST_P(Qf926UninstallTest, StopsAndRemovesTheDriverServiceAfterAFullWalk)
{
    const Qf926Removal& c = GetParam();
    const std::string drivers = "C:\\WINDOWS\\system32\\drivers\\";
    winsim::MachineBuilder builder = SlotMachine(c.present ? std::vector<WORD>{0x9260} : std::vector<WORD>{}, 1);
    builder.file(drivers + "ntr5238.sys", "driver")
        .service({.name = "NTR5238", .image_path = "system32\\drivers\\ntr5238.sys", .state = SERVICE_RUNNING})
        // The service's own package for the product's device, kept in the store.
        .file("C:\\WINDOWS\\inf\\oem9.inf", Inf({UsbId(0x9260)}, "NTR5238"))
        .process("C:\\TV\\watch.exe", {"C:\\TV\\watch.exe", "C:\\WINDOWS\\system32\\KsTvTune.ax",
                                       "C:\\WINDOWS\\system32\\kswdmcap.ax"}, {}, 1, 4100);
    Use(builder);
    MakeProduct(926, XpInfSlots(c.missingInf ? std::vector<const char*>{"a.inf", "gone.inf"}
                                             : std::vector<const char*>{"a.inf"}));
    Run<CopyInf_install>();
    ASSERT_EQ(StoreCopiesOf(machine(), Inf({UsbId(0x9260)}, "drva")), 1);

    Run<Qf926_unInstall>();
    const bool walked = !c.missingInf;
    EXPECT_EQ(Final().Result, walked ? 1 : 0);
    EXPECT_EQ(machine().services().state("NTR5238").state == SERVICE_STOPPED, c.present || walked);
    EXPECT_FALSE(Exists(drivers + "ntr5238.sys"));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({UsbId(0x9260)}, "drva")), 0);
    EXPECT_FALSE(HasDriver(machine(), UsbId(0x9260)));
    EXPECT_EQ(HasService(machine(), "NTR5238"), !walked);
    EXPECT_EQ(Running(4100), !walked);
    // Each module of the process asks for its end.
    EXPECT_EQ(machine().log().contains("*****Delete KSWDMCAP.AX KSTVTUNE.ax Modlule KSTVTUNE.AX*****"), walked);
    EXPECT_EQ(machine().log().contains("*****Delete KSWDMCAP.AX KSTVTUNE.ax Modlule KSWDMCAP.AX*****"), walked);
    EXPECT_EQ(NeedReboot(machine()), "0");
}

INSTANTIATE_TEST_SUITE_P(Product, Qf926UninstallTest,
                         ::testing::Values(Qf926Removal{"Present", true, false}, Qf926Removal{"Absent", false, false},
                                           Qf926Removal{"PresentMissingInf", true, true},
                                           Qf926Removal{"AbsentMissingInf", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

std::string SampleFile(const std::string& relative)
{
    std::ifstream in(std::string(SAMPLES_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SampleProduct {
    const char* section;
    int deviceId;
    WORD usbProduct;
    const char* folder;  // below samples/inf and the tool's inf folder
    const char* inf;
    std::vector<std::string> driverFiles;  // what the install puts in system32\drivers and the uninstall deletes
    std::vector<std::string> filesLeft;    // what it puts there and the uninstall leaves
    const char* service;
    bool serviceStays;  // the uninstall names no service
};

void PrintTo(const SampleProduct& c, std::ostream* out) { *out << c.section; }

class SampleProductTest : public ProductThreadTest, public ::testing::WithParamInterface<SampleProduct> {};

// The jobs the main window picks for the sample settings' products: the uninstall takes away what
// the install added.
TEST_P(SampleProductTest, TheUninstallRemovesWhatTheInstallAdded)
{
    const SampleProduct& c = GetParam();
    std::string sampleFolder = c.folder;
    std::replace(sampleFolder.begin(), sampleFolder.end(), '\\', '/');
    const std::string inf = SampleFile("inf/" + sampleFolder + "/" + c.inf);
    ASSERT_FALSE(inf.empty());
    const std::string folder = ToolFolder + "inf\\" + c.folder + "\\";
    winsim::MachineBuilder builder("xp32");
    builder.usb_device(Usb(0x1E3B, c.usbProduct)).file(ToolFolder + "drvInstall.ini", SampleFile("drvInstall.ini"));
    for (const auto& entry : std::filesystem::directory_iterator(std::string(SAMPLES_DIR) + "/inf/" + sampleFolder)) {
        if (entry.is_regular_file()) {
            const std::string name = entry.path().filename().string();
            builder.file(folder + name, SampleFile("inf/" + sampleFolder + "/" + name));
        }
    }
    Use(builder);
    TIniFile ini(ToolFolder + "drvInstall.ini");
    settings_ = std::make_unique<HwSettingIO>(&ini, c.section);
    setting_ = std::make_unique<ApDrvInstall_HwSetting>(settings_.get());
    status_ = std::make_unique<PcHwStatus>();
    job_ = std::make_unique<InstallJob>(status_.get());
    const int method = setting_->GetInstallMethod(GetOsCode());
    const auto run = [&](int mode) {
        InstallThread* thread = CreateInstallThread(ChooseInstallThread(method, c.deviceId, mode), setting_.get(),
                                                    &needReboot_, status_.get());
        ASSERT_NE(thread, nullptr);
        job_->Run(std::unique_ptr<InstallThread>(thread));
        EXPECT_EQ(Final().Result, 1);
    };
    const std::string device = UsbId(c.usbProduct);
    const std::string drivers = "C:\\WINDOWS\\system32\\drivers\\";

    run(InstallModeInstall);
    ASSERT_TRUE(HasDriver(machine(), device));
    ASSERT_TRUE(HasService(machine(), c.service));
    ASSERT_EQ(StoreCopiesOf(machine(), inf), 1);
    for (const auto* files : {&c.driverFiles, &c.filesLeft}) {
        for (const std::string& file : *files) {
            ASSERT_TRUE(Exists(drivers + file)) << file;
        }
    }

    run(InstallModeUninstall);
    EXPECT_FALSE(HasDriver(machine(), device));
    EXPECT_EQ(HasService(machine(), c.service), c.serviceStays);
    EXPECT_EQ(StoreCopiesOf(machine(), inf), 0);
    for (const std::string& file : c.driverFiles) {
        EXPECT_FALSE(Exists(drivers + file)) << file;
    }
    for (const std::string& file : c.filesLeft) {
        EXPECT_TRUE(Exists(drivers + file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleProductTest,
    // The jobs of 7591 and 926 delete their service after the INF copies that installed it; the
    // job of 925 and 536 removes the devices and deletes a fixed list of driver files.
    ::testing::Values(SampleProduct{"XN925", 925, 0x9251, "XN925\\XP", "ntrbda2.inf", {}, {"ntrbda2.sys"}, "ntrbda2", true},
                      SampleProduct{"XN536", 536, 0x5361, "XN536", "xn536.inf",
                                    {"cxraptor.sys", "cxraptor.rom", "xc3028.rom"}, {}, "cxraptor", true},
                      SampleProduct{"HZ759", 7591, 0x7591, "HZ759", "hz759.inf", {"R4usbwdm.sys", "Xc3028.rom"}, {},
                                    "uMerge", false},
                      SampleProduct{"QF926", 926, 0x9261, "QF926", "qf926.inf", {"ntr5238.sys"}, {}, "NTR5238", false}),
    [](const auto& info) { return std::string(info.param.section); });

}  // namespace
