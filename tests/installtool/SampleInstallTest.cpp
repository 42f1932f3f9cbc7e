// The install jobs that the main window picks for the sample settings' composite USB and
// plug-and-install products, run on a machine with the sample files and the product's device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <vcl/IniFiles.h>

#include "DeviceMachine.h"
#include "InstallJob.h"
#include "InstallThreadChoice.h"
#include "JobChecks.h"
#include "Ostools.h"

namespace {

// Runs the install job of each sample product on a simulated XP machine and checks which service
// drives each device or interface afterwards. A case's data shapes the USB device, and the
// section's settings and INF folder are copied from the samples into the tool's folder. The
// settings are then read back, the install method for this Windows and the device id choose a
// thread class, and the job runs that thread. The machine must be in use before the settings are
// opened, as they come from its drive.
std::string SampleText(const std::string& relative)
{
    // Binary mode keeps the line ends as they are in the sample. A file that cannot be opened
    // gives an empty string, not an error.
    std::ifstream in(std::string(SAMPLES_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A case describes either a composite stick or a two-stage one, with 0 for the part that does not
// apply: WDH235 has 2 interfaces and no second product, HZ468 has 0 interfaces and returns as
// 0x3012.
struct SampleStick {
    const char* section;
    int deviceId;
    WORD product;
    int functions;       // a composite device's interfaces
    WORD secondProduct;  // a stick that loads its firmware comes back as this product
    std::vector<std::pair<std::string, std::string>> drivers;  // device id, its driver's service
};

void PrintTo(const SampleStick& c, std::ostream* out) { *out << c.section; }

class SampleInstallTest : public DeviceMachineTest, public ::testing::WithParamInterface<SampleStick> {};

TEST_P(SampleInstallTest, TheJobInstallsTheDriversOfEveryStageAndInterface)
{
    const SampleStick& c = GetParam();
    winsim::UsbDevice device = Usb(0x1E3B, c.product);
    device.functions = c.functions;
    if (c.secondProduct != 0) {
        device.second_stage = winsim::UsbSecondStage{c.secondProduct, 1500};
    }
    winsim::MachineBuilder builder("xp32");
    builder.service_pack("Service Pack 3", 3).usb_device(device).file(ToolFolder + "drvInstall.ini",
                                                                       SampleText("drvInstall.ini"));
    const std::string folder = std::string(SAMPLES_DIR) + "/inf/" + c.section;
    // Entries come in no fixed order, which does not matter as each is stored under its own name.
    // The folder must hold plain files only, because each entry is read as one and subfolders are
    // not walked.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        builder.file(ToolFolder + "inf\\" + c.section + "\\" + name, SampleText(std::string("inf/") + c.section + "/" + name));
    }
    Use(builder);
    TIniFile ini(ToolFolder + "drvInstall.ini");
    HwSettingIO settings(&ini, c.section);
    ApDrvInstall_HwSetting setting(&settings);
    PcHwStatus status;
    InstallJob job(&status);
    int needReboot = 0;
    const InstallThreadClass chosen =
        ChooseInstallThread(setting.GetInstallMethod(GetOsCode()), c.deviceId, InstallModeInstall);
    job.Run(std::unique_ptr<InstallThread>(CreateInstallThread(chosen, &setting, &needReboot, &status)));

    EXPECT_EQ(job.Final().Result, 1);
    EXPECT_TRUE(machine().message_boxes().empty());
    for (const auto& [deviceId, service] : c.drivers) {
        EXPECT_EQ(ServiceOf(machine(), deviceId), service) << deviceId;
    }
}

// For a two-stage stick both products are listed, so the loader's driver and the final one are
// each checked: HZ468 must have RXW314ULD on PID_3011 and hz468 on PID_3012. A composite stick
// lists one id per interface, MI_00 and MI_01.
const SampleStick SampleSticks[] = {
    {"WDH235", 235, 0x2351, 2, 0,
     {{"USB\\VID_1E3B&PID_2351&MI_00", "DCamUSBEMPIA"}, {"USB\\VID_1E3B&PID_2351&MI_01", "emAudio"}}},
    {"HZ842", 842, 0x8421, 2, 0,
     {{"USB\\VID_1E3B&PID_8421&MI_00", "DCamUSBEMPIA"}, {"USB\\VID_1E3B&PID_8421&MI_01", "emAudio"}}},
    {"HZ468", 301, 0x3011, 0, 0x3012, {{"USB\\VID_1E3B&PID_3011", "RXW314ULD"}, {"USB\\VID_1E3B&PID_3012", "hz468"}}},
    {"QF468D", 302, 0x3021, 0, 0x3022,
     {{"USB\\VID_1E3B&PID_3021", "ntrload2"}, {"USB\\VID_1E3B&PID_3022", "qf468d"}}},
    {"QF461", 461, 0x4610, 0, 0x4611, {{"USB\\VID_1E3B&PID_4610", "RXW314ULD"}, {"USB\\VID_1E3B&PID_4611", "qf461"}}},
};
// The section becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, SampleInstallTest, ::testing::ValuesIn(SampleSticks),
                         [](const auto& info) { return std::string(info.param.section); });

}  // namespace
