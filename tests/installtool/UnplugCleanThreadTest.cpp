// The uninstall jobs that clean up after products whose drivers leave more behind, or whose device
// must be unplugged first: prompts, ended processes, deleted files, services, driver store and
// restart values on a simulated machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CopyInf_install_thread.h"
#include "ProductThreadFixture.h"
#include "XN925_uninstall_thread.h"

namespace {

const char* const AdapterId = "USB\\VID_1E3B&PID_9251";
const char* const BoxId = "USB\\VID_1E3B&PID_9252";  // not plugged
const std::string System32 = "C:\\WINDOWS\\system32\\";
const std::string Drivers = System32 + "drivers\\";

class XN925ThreadTest : public ProductThreadTest {
protected:
    // XP with the adapter plugged, or not; its package and the box's staged package, the filters and
    // the driver and ROM files of the product line.
    winsim::MachineBuilder Machine(bool plugged)
    {
        winsim::MachineBuilder builder("xp32");
        if (plugged) {
            builder.usb_device(Usb(0x1E3B, 0x9251));
        }
        builder.then(DriverPackage(ToolFolder + "inf\\adapter.inf", {AdapterId}, "ntrbda2"))
            .then(DriverPackage(ToolFolder + "inf\\box.inf", {BoxId}, "boxdrv"));
        for (const char* file : {"Cpnotify.ax", "CxTVRate.dll", "colorcvt.ax", "qInstallDll_925.dll"}) {
            builder.file(System32 + file, "filter");
        }
        for (const std::string& file : DriverFiles) {
            builder.file(Drivers + file, "driver");
        }
        return builder;
    }

    // Installs the product's INF files as the install job does.
    void Install(const std::vector<const char*>& slots)
    {
        auto values = XpInfSlots(slots);
        values.emplace_back(ParamId::qUnInstall_Restart, "1");
        MakeProduct(925, values);
        Run<CopyInf_install>();
        ASSERT_EQ(Final().Result, 1);
    }

    const std::vector<std::string> DriverFiles = {"cxraptor.sys",  "cxraptor.rom",  "apu.rom",
                                                  "makoaudB.rom", "makoaudC.rom", "xc3028.rom"};
};

TEST_F(XN925ThreadTest, EndsTheFilterUsersRemovesTheDevicesTheirStagedInfsAndTheDriverFiles)
{
    Use(Machine(true)
            .process("C:\\TV\\watch.exe", {"C:\\TV\\watch.exe", System32 + "CxTVRate.dll", System32 + "cpnotify.ax"},
                     {}, 1, 4100)
            .process("C:\\TV\\guide.exe", {"C:\\TV\\guide.exe", System32 + "COLORCVT.AX"}, {}, 1, 4104)
            .process("C:\\TV\\other.exe", {"C:\\TV\\other.exe", "C:\\TV\\MyCxTVRate.dll"}, {}, 1, 4108)
            .process(System32 + "csrss.exe", {System32 + "csrss.exe", "C:\\TV\\colorcvt.ax"}, {}, 1, 4112));
    Install({"adapter.inf", "box.inf"});
    ASSERT_TRUE(HasDriver(machine(), AdapterId));
    ASSERT_EQ(StoreCopiesOf(machine(), Inf({BoxId}, "boxdrv")), 1);

    Run<XN925_unInstall>();
    const std::vector<Report> removal = {{"Removing WDM driver.", 95},
                                         {"Check Device status.", 60},
                                         {"Unregistering Driver Service.", 70},
                                         {"Deleting INF files.", 90},
                                         {"Unistall complete", 100}};
    std::vector<Report> expected = {{"START_PROCESSING", 0}};
    expected.insert(expected.end(), removal.begin(), removal.end());
    expected.insert(expected.end(), removal.begin(), removal.end());
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(Final().Mode, InstallModeUninstall);
    EXPECT_EQ(Final().Result, 1);

    const std::string regsvr32 = "\"C:\\WINDOWS\\System32\\regsvr32.exe\" /U /S \"C:\\WINDOWS\\system32\\";
    EXPECT_EQ(machine().programs().command_lines("regsvr32.exe"),
              (std::vector<std::string>{regsvr32 + "Cpnotify.ax\"", regsvr32 + "CxTVRate.dll\"",
                                        regsvr32 + "colorcvt.ax\""}));
    // Every hit of a process is logged and asks for its end; only exact module names count, and
    // the system's processes are never ended.
    EXPECT_FALSE(Running(4100));
    EXPECT_FALSE(Running(4104));
    EXPECT_TRUE(Running(4108));
    EXPECT_TRUE(Running(4112));
    EXPECT_TRUE(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule CXTVRATE.DLL*****"));
    EXPECT_TRUE(machine().log().contains("*****Delete TvRating.dll CpNotify.ax Modlule CPNOTIFY.AX*****"));
    EXPECT_FALSE(machine().log().contains("MYCXTVRATE"));
    for (const char* file : {"Cpnotify.ax", "CxTVRate.dll", "colorcvt.ax", "qInstallDll_925.dll"}) {
        EXPECT_FALSE(Exists(System32 + file)) << file;
    }
    for (const std::string& file : DriverFiles) {
        EXPECT_FALSE(Exists(Drivers + file)) << file;
    }

    EXPECT_FALSE(HasDriver(machine(), AdapterId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({AdapterId}, "ntrbda2")), 0);
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({BoxId}, "boxdrv")), 0);
    // The staged copies go by their store names, without a refused call.
    EXPECT_FALSE(machine().log().contains("UnInstallINF"));
    EXPECT_EQ(NeedReboot(machine()), "1");
    EXPECT_EQ(needReboot_, 0);  // the product's restart setting is not read
    EXPECT_TRUE(Prompts().empty());
}

struct WalkEnd {
    const char* label;
    std::vector<const char*> slots;
    bool plugged;
    int result;
};

void PrintTo(const WalkEnd& c, std::ostream* out) { *out << c.label; }

class XN925WalkEndTest : public XN925ThreadTest, public ::testing::WithParamInterface<WalkEnd> {};

// The walk ends at the last filled slot and the job cleans up; a slot whose INF file is missing
// ends the job there, with an error and the closing steps undone.
TEST_P(XN925WalkEndTest, ClosingStepsRunOnlyAfterEveryFilledSlotWasRemoved)
{
    const WalkEnd& c = GetParam();
    Use(Machine(c.plugged));
    Install(c.slots);

    Run<XN925_unInstall>();
    EXPECT_EQ(Final().Result, c.result);
    const bool closed = c.result == 1;
    EXPECT_EQ(Exists(Drivers + "cxraptor.sys"), !closed);
    EXPECT_EQ(Exists(System32 + "qInstallDll_925.dll"), !closed);
    EXPECT_EQ(NeedReboot(machine()), closed ? "1" : "0");
    EXPECT_FALSE(HasDriver(machine(), AdapterId));
    EXPECT_EQ(StoreCopiesOf(machine(), Inf({AdapterId}, "ntrbda2")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, XN925WalkEndTest,
    ::testing::Values(WalkEnd{"OneInfPlugged", {"adapter.inf"}, true, 1},
                      WalkEnd{"OneInfUnplugged", {"adapter.inf"}, false, 1},
                      WalkEnd{"MissingInfFile", {"adapter.inf", "gone.inf", "box.inf"}, true, 0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
