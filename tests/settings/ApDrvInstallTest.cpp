#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vcl/Classes.h>
#include <vcl/IniFiles.h>

#include "ApDrvInstall_HwSetting.h"
#include "HwSettingIO.h"
#include "Ostools.h"
#include "ParamId.h"
#include "ParamKeyTable.h"
#include "SampleFiles.h"
#include "SettingsTestMachine.h"
#include "../support/case_name.h"

namespace {

// A product of the sample drvInstall.ini.
std::unique_ptr<HwSettingIO> SampleProduct(const char* section)
{
    TStringList lines;
    lines.SetText(SampleBytes("drvInstall.ini"));
    return std::make_unique<HwSettingIO>(&lines, section);
}

// A product with only the keys given, on the defaults of 925.
std::unique_ptr<HwSettingIO> Product(const std::vector<std::pair<int32_t, const char*>>& values)
{
    auto setting = std::make_unique<HwSettingIO>(925, 925);
    for (const auto& [id, text] : values) {
        setting->SetString(id, text);
    }
    return setting;
}

std::vector<std::string> Paths(ApDrvInstall_HwSetting& view, int osCode)
{
    std::vector<std::string> paths;
    for (int position = 0;; ++position) {
        PerInfFile* inf = view.PeekInfFile(osCode, position);
        if (inf == nullptr) {
            return paths;
        }
        paths.push_back(inf->GetInfPath());
    }
}

class ApDrvInstallTest : public SettingsMachineTest {
protected:
    void SetUp() override { machine = SampleMachine().make_current(); }
};

struct VersionCase {
    const char* name;
    int osCode;
    const char* infPath;  // below the program folder
    int idCount;
    int method;
    const char* folder;
    int32_t codecKey;
};

class ApDrvInstallVersionTest : public ApDrvInstallTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ApDrvInstallVersionTest, SampleProductPerWindowsVersion)
{
    const VersionCase& c = GetParam();
    std::unique_ptr<HwSettingIO> product = SampleProduct("XN925");
    product->SetString(c.codecKey, (std::string("codec_") + c.name + ".exe").c_str());
    ApDrvInstall_HwSetting view(product.get());
    const std::vector<std::string> expected =
        *c.infPath != '\0' ? std::vector<std::string>{ProgramFolder + c.infPath} : std::vector<std::string>{};
    EXPECT_EQ(Paths(view, c.osCode), expected);
    EXPECT_EQ(view.GetHardwareIdCount(c.osCode), c.idCount);
    EXPECT_EQ(view.GetInstallMethod(c.osCode), c.method);
    EXPECT_EQ(view.GetDriverFolder(c.osCode), c.folder);
    EXPECT_EQ(view.GetCodecSetupName(c.osCode), std::string("codec_") + c.name + ".exe");
    if (c.idCount > 0) {
        PerInfFile* inf = view.PeekInfFile(c.osCode, 0);
        EXPECT_EQ(inf->GetVidPidHwName(), "VID_1E3B&PID_9251");
        EXPECT_EQ(inf->GetServiceName(), "ntrbda2");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApDrvInstallVersionTest,
    ::testing::Values(
        VersionCase{"Xp32", OsWinXP32, "inf\\XN925\\XP\\ntrbda2.inf", 2, 3, "inf\\XN925\\XP", ParamId::CodecSetupName_XP32},
        VersionCase{"Xp64", OsWinXP64, "inf\\XN925\\XP\\ntrbda2.inf", 1, 1, "inf\\XN925\\XP", ParamId::CodecSetupName_XP64},
        VersionCase{"W2000", OsWin2000, "inf\\XN925\\XP\\ntrbda2.inf", 2, 3, "inf\\XN925\\XP", ParamId::CodecSetupName_2K},
        VersionCase{"Vista32", OsVista32, "inf\\XN925\\Vista\\ntrbda2.inf", 2, 1, "inf\\XN925\\Vista",
                    ParamId::CodecSetupName_Vista32},
        VersionCase{"Vista64", OsVista64, "inf\\XN925\\Vista\\ntrbda2.inf", 1, 1, "inf\\XN925\\Vista",
                    ParamId::CodecSetupName_Vista64},
        // Versions without a list of their own use the XP 32-bit list.
        VersionCase{"Me", OsWinMe, "inf\\XN925\\XP\\ntrbda2.inf", 2, 3, "Driver", ParamId::CodecSetupName_2K},
        VersionCase{"W98", OsWin98, "inf\\XN925\\XP\\ntrbda2.inf", 2, 3, "inf\\XN925\\Vista",
                    ParamId::CodecSetupName_2K},
        VersionCase{"Running", -1, "inf\\XN925\\XP\\ntrbda2.inf", 2, 3, "inf\\XN925\\XP",
                    ParamId::CodecSetupName_XP32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApDrvInstallTest, CompositeSampleHasTwoSlots)
{
    ApDrvInstall_HwSetting view(SampleProduct("WDH235").get());
    EXPECT_EQ(Paths(view, OsWinXP32), (std::vector<std::string>{ProgramFolder + "inf\\WDH235\\emVideo.inf",
                                                                 ProgramFolder + "inf\\WDH235\\emAudio.inf"}));
    EXPECT_EQ(view.GetInfFileBySlot(OsWinXP32, 1)->GetServiceName(), "emAudio");
    EXPECT_EQ(view.GetHardwareIdCount(OsWinXP32), 8);
    EXPECT_STREQ(view.GetHardwareIdAt(OsWinXP32, 4)->HardwareId, "USB\\VID_1E3B&PID_2351&MI_01");
    EXPECT_EQ(view.GetHardwareIdAt(OsWinXP32, 8), nullptr);
    EXPECT_EQ(view.GetHardwareIdAt(OsWinXP32, -1), nullptr);
    EXPECT_TRUE(Paths(view, OsVista64).empty());
    EXPECT_EQ(view.GetProductName(), "WDH235");
}

TEST_F(ApDrvInstallTest, SlotsWithGaps)
{
    using namespace ParamId;
    std::unique_ptr<HwSettingIO> product =
        Product({{driverXPPath32, "inf\\WDH235"}, {InfFileNameXp32_1, "emAudio.inf"}, {VidPidHwNameXp32_1, " MI_01 "},
                 {ServiceNameXp32_1, "emAudio"}, {InfFileNameXp32_4, "missing.inf"},
                 {InfFileNameXp32_5, "emVideo.inf"}});
    ApDrvInstall_HwSetting view(product.get());
    ASSERT_EQ(Paths(view, OsWinXP32).size(), 3u);
    PerInfFile* first = view.PeekInfFile(OsWinXP32, 0);
    EXPECT_EQ(first->GetVidPidHwName(), "MI_01");
    EXPECT_EQ(first->GetServiceName(), "emAudio");
    EXPECT_EQ(view.GetInfFileBySlot(OsWinXP32, 1), first);
    EXPECT_EQ(view.GetInfFileBySlot(OsWinXP32, 0), nullptr);
    EXPECT_EQ(view.GetInfFileBySlot(-1, 1), nullptr);  // exact codes only

    // The missing INF stays in the list but adds no ids.
    EXPECT_FALSE(view.PeekInfFile(OsWinXP32, 1)->IsValid());
    EXPECT_EQ(view.GetHardwareIdCount(OsWinXP32), 8);
    EXPECT_STREQ(view.GetHardwareIdAt(OsWinXP32, 4)->HardwareId, "USB\\VID_1E3B&PID_2351&MI_00");

    // Slot operations work on the slot, whatever its position.
    view.SetInfVidPidHwName(OsWinXP32, 5, "VID_1E3B&PID_2352&MI_00");
    EXPECT_EQ(view.PeekInfFile(OsWinXP32, 2)->GetVidPidHwName(), "VID_1E3B&PID_2352&MI_00");
    EXPECT_EQ(view.GetString(VidPidHwNameXp32_5), "VID_1E3B&PID_2352&MI_00");
    EXPECT_EQ(view.GetString(VidPidHwNameXp32_2), "");
    view.SetInfServiceName(OsWinXP32, 0, "none yet");
    EXPECT_EQ(view.GetString(ServiceNameXp32_0), "none yet");
    view.SetInfFileNameKey(OsWinXP32, 6, "x.inf");
    view.SetVidPidHwNameKey(OsOther, 0, "x");
    EXPECT_EQ(view.GetString(VidPidHwNameXp32_0), "");
}

struct FolderCase {
    const char* name;
    int32_t key;
    const char* value;
    int osCode;
    const char* infPath;  // from the program folder; nullptr: the folder and its slots are refused
};

class ApDrvInstallFolderTest : public ApDrvInstallTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ApDrvInstallFolderTest, FolderInFrontOfTheFile)
{
    const FolderCase& c = GetParam();
    using namespace ParamId;
    std::unique_ptr<HwSettingIO> product = Product({{c.key, c.value},
                                                    {InfFileNameXp32_0, "a.inf"},
                                                    {InfFileNameVista32_0, "a.inf"}});
    ApDrvInstall_HwSetting view(product.get());
    if (c.infPath == nullptr) {
        EXPECT_EQ(view.PeekInfFile(c.osCode, 0), nullptr);
        EXPECT_TRUE(machine->log().contains(std::string("refused driver folder ") + c.value));
        AnsiString folder;
        EXPECT_FALSE(view.GetDriverFolderPath(c.osCode, &folder));
        return;
    }
    ASSERT_NE(view.PeekInfFile(c.osCode, 0), nullptr);
    EXPECT_EQ(view.PeekInfFile(c.osCode, 0)->GetInfPath(), ProgramFolder + c.infPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApDrvInstallFolderTest,
    ::testing::Values(FolderCase{"Default", ParamId::driverXPPath32, "Driver", OsWinXP32, "Driver\\a.inf"},
                      FolderCase{"Empty", ParamId::driverXPPath32, "", OsWinXP32, "a.inf"},
                      FolderCase{"TrailingBlanks", ParamId::driverXPPath32, "Drv\\XP  ", OsWinXP32, "Drv\\XP\\a.inf"},
                      FolderCase{"TrailingSeparator", ParamId::driverXPPath32, "Drv\\", OsWinXP32, "Drv\\a.inf"},
                      FolderCase{"Vista32ReadsDriver98Path", ParamId::driver98Path, "Old", OsVista32, "Old\\a.inf"},
                      FolderCase{"Vista32KeyHasNoEffect", ParamId::driverPathVista32, "New", OsVista32,
                                 "Driver\\a.inf"},
                      FolderCase{"ParentFollowed", ParamId::driverXPPath32, "..\\Drivers", OsWinXP32,
                                 "..\\Drivers\\a.inf"},
                      FolderCase{"DriveRefused", ParamId::driverXPPath32, "C:\\Drivers", OsWinXP32, nullptr},
                      FolderCase{"DriveRelativeRefused", ParamId::driverXPPath32, "D:x", OsWinXP32, nullptr},
                      FolderCase{"ShareRefused", ParamId::driver98Path, "\\\\server\\drivers", OsVista32, nullptr},
                      FolderCase{"RootRefused", ParamId::driverXPPath32, "\\Drivers", OsWinXP32, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A driver folder that climbs is followed; above the drive's root it stays on the drive.
TEST_F(ApDrvInstallTest, ADriverFolderThatClimbsReadsItsInfFiles)
{
    using namespace ParamId;
    const std::string inf = SampleBytes("inf/XN925/XP/ntrbda2.inf");
    machine = SampleMachine().file("C:\\Program Files\\Drivers\\a.inf", inf).file("C:\\Drivers\\b.inf", inf).make_current();
    std::unique_ptr<HwSettingIO> product = Product({{driverXPPath32, "..\\Drivers"},
                                                    {InfFileNameXp32_0, "a.inf"},
                                                    {driverXPPath64, "..\\..\\..\\..\\Drivers"},
                                                    {InfFileNameXp64_0, "b.inf"}});
    ApDrvInstall_HwSetting view(product.get());
    EXPECT_TRUE(view.PeekInfFile(OsWinXP32, 0)->IsValid());
    EXPECT_EQ(view.GetHardwareIdCount(OsWinXP32), 2);
    EXPECT_TRUE(view.PeekInfFile(OsWinXP64, 0)->IsValid());
    EXPECT_EQ(view.GetHardwareIdCount(OsWinXP64), 1);
}

TEST_F(ApDrvInstallTest, InfNamesStayInTheirFolder)
{
    using namespace ParamId;
    std::unique_ptr<HwSettingIO> product = Product({{InfFileNameXp32_0, "..\\x.inf"},
                                                    {InfFileNameXp32_1, "C:\\Windows\\inf\\x.inf"},
                                                    {InfFileNameXp32_2, "ok.inf"},
                                                    {InfFileNameXp32_3, "x64\\sub.inf"}});
    ApDrvInstall_HwSetting view(product.get());
    EXPECT_EQ(Paths(view, OsWinXP32),
              (std::vector<std::string>{ProgramFolder + "Driver\\ok.inf", ProgramFolder + "Driver\\x64\\sub.inf"}));
    EXPECT_TRUE(machine->log().contains("refused INF name ..\\x.inf"));
    EXPECT_TRUE(machine->log().contains("refused INF name C:\\Windows\\inf\\x.inf"));
}

TEST_F(ApDrvInstallTest, CursorOnTheCurrentInf)
{
    ApDrvInstall_HwSetting view(SampleProduct("WDH235").get());
    EXPECT_EQ(view.PeekInfFile(-1, -1), nullptr);
    PerInfFile* video = view.GetInfFile(-1, -1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video, view.PeekInfFile(OsWinXP32, 0));

    PerInfFile* audio = view.GetInfFile(OsWinXP32, 1);
    EXPECT_EQ(view.GetCurrentInfFile(), audio);
    EXPECT_EQ(view.GetInfFile(OsWinXP32, 7), nullptr);
    EXPECT_EQ(view.GetInfFile(OsWinXP32, -2), nullptr);
    EXPECT_EQ(view.PeekInfFile(OsWinXP32, 0), video);
    EXPECT_EQ(view.GetCurrentInfFile(), audio);

    // Only an INF of the running version's list becomes current.
    PerInfFile* vista = view.PeekInfFile(OsVista32, 0);
    view.SetCurrentInfFile(vista);
    EXPECT_EQ(view.GetCurrentInfFile(), audio);
    view.SetCurrentInfFile(video);
    EXPECT_EQ(view.GetCurrentInfFile(), video);

    view.Rebuild();
    EXPECT_EQ(view.PeekInfFile(-1, -1), nullptr);
    EXPECT_EQ(view.GetCurrentInfFile()->GetInfPath(), ProgramFolder + "inf\\WDH235\\emVideo.inf");
}

TEST_F(ApDrvInstallTest, SetInfFilePathBindsTheSlotOfTheGivenVersion)
{
    using namespace ParamId;
    std::unique_ptr<HwSettingIO> product = Product({{InfFileNameVista32_2, "emAudio.inf"},
                                                    {VidPidHwNameVista32_0, " MI_00 "},
                                                    {ServiceNameVista32_0, "video"}});
    ApDrvInstall_HwSetting view(product.get());
    const std::string folder = ProgramFolder + "inf\\WDH235";

    // A new slot below the filled one goes before it, on the version given.
    view.SetInfFilePath(OsVista32, 0, folder, "emVideo.inf");
    EXPECT_EQ(Paths(view, OsVista32), (std::vector<std::string>{folder + "\\emVideo.inf", ProgramFolder + "Driver\\emAudio.inf"}));
    EXPECT_EQ(view.PeekInfFile(OsVista32, 0)->GetVidPidHwName(), "MI_00");
    EXPECT_EQ(view.PeekInfFile(OsVista32, 0)->GetServiceName(), "video");
    EXPECT_EQ(view.GetHardwareIdCount(OsVista32), 4);
    EXPECT_EQ(view.GetString(InfFileNameVista32_0), "emVideo.inf");
    EXPECT_TRUE(Paths(view, OsWinXP32).empty());

    // An existing slot takes the new path; a folder with its separator gets no second one.
    view.SetInfFilePath(OsVista32, 2, folder + "\\", "emAudio.inf");
    EXPECT_EQ(view.PeekInfFile(OsVista32, 1)->GetInfPath(), folder + "\\emAudio.inf");
    EXPECT_EQ(view.GetHardwareIdCount(OsVista32), 8);

    // An empty name empties the slot.
    view.GetInfFile(OsVista32, 0);
    view.SetInfFilePath(OsVista32, 0, folder, "");
    EXPECT_EQ(Paths(view, OsVista32), std::vector<std::string>{folder + "\\emAudio.inf"});
    EXPECT_EQ(view.GetString(InfFileNameVista32_0), "");
    EXPECT_EQ(view.PeekInfFile(-1, -1), nullptr);

    // A name with a sub-folder keeps it in the path and in the key.
    view.SetInfFilePath(OsVista32, 4, folder, "sub\\emVideo.inf");
    ASSERT_NE(view.GetInfFileBySlot(OsVista32, 4), nullptr);
    EXPECT_EQ(view.GetInfFileBySlot(OsVista32, 4)->GetInfPath(), folder + "\\sub\\emVideo.inf");
    EXPECT_EQ(view.GetString(InfFileNameVista32_4), "sub\\emVideo.inf");
    view.SetInfFilePath(OsVista32, 4, folder, "");

    // Refused names, other codes and slots change nothing.
    view.SetInfFilePath(OsVista32, 3, folder, "..\\x.inf");
    view.SetInfFilePath(OsOther, 0, folder, "a.inf");
    view.SetInfFilePath(OsVista32, 6, folder, "a.inf");
    EXPECT_EQ(Paths(view, OsVista32).size(), 1u);
    EXPECT_EQ(view.GetString(InfFileNameVista32_3), "");

    // The generator's pick: the INF added for a slot is the one SetInfSlot then names.
    view.AddInfFile(OsWinXP64, 1, folder + "\\emVideo.inf");
    view.SetInfSlot(OsWinXP64, 1, folder, "emVideo.inf", "VID_1E3B&PID_2351&MI_00", "video");
    ASSERT_EQ(Paths(view, OsWinXP64).size(), 1u);
    PerInfFile* added = view.PeekInfFile(OsWinXP64, 0);
    EXPECT_EQ(added->GetVidPidHwName(), "VID_1E3B&PID_2351&MI_00");
    EXPECT_EQ(view.GetString(VidPidHwNameXp64_1), "VID_1E3B&PID_2351&MI_00");
    EXPECT_EQ(view.GetString(ServiceNameXp64_1), "video");
    EXPECT_EQ(view.GetString(InfFileNameXp64_1), "emVideo.inf");
}

TEST_F(ApDrvInstallTest, MethodsFoldersAndCodecs)
{
    ApDrvInstall_HwSetting view(Product({{ParamId::DrvInstallType_Vista64, "abc"}}).get());
    EXPECT_EQ(view.GetInstallMethod(OsVista64), 1);
    view.SetInstallMethod(OsVista64, 2);
    EXPECT_EQ(view.GetString(ParamId::DrvInstallType_Vista64), "2");
    view.SetInstallMethod(OsOther, 1);
    EXPECT_EQ(view.GetInstallMethod(OsOther), 3);
    view.SetDriverFolder(OsWinMe, "Me");
    EXPECT_EQ(view.GetString(ParamId::driverMePath), "Me");
    view.SetDriverFolder(OsWinNT4, "Nt  ");
    EXPECT_EQ(view.GetString(ParamId::driver98Path), "Nt  ");
    EXPECT_EQ(view.GetDriverFolder(OsVista32), "Nt  ");
    view.SetCodecSetupName(OsWin98, "c.exe");
    EXPECT_EQ(view.GetCodecSetupName(OsWin2000), "c.exe");
}

struct PromptCase {
    const char* prompt;
    const char* expected;
};

class ApDrvInstallPromptTest : public ApDrvInstallTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ApDrvInstallPromptTest, PutsTheProductName)
{
    const PromptCase& c = GetParam();
    ApDrvInstall_HwSetting view(Product({{ParamId::OemProductName, "Box"},
                                         {ParamId::ConnectHardwareString, c.prompt},
                                         {ParamId::UnConnectHardwareString, c.prompt}})
                                    .get());
    EXPECT_EQ(view.GetConnectPrompt(), c.expected);
    EXPECT_EQ(view.GetDisconnectPrompt(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApDrvInstallPromptTest,
                         ::testing::Values(PromptCase{"Plug %DEVICE% in", "Plug Box in"},
                                           PromptCase{"Plug %device% in", "Plug Box in"},
                                           PromptCase{"Plug it in", "Plug it in"},
                                           PromptCase{"%Device% %DEVICE% %DEVICE%", "Box Box %DEVICE%"},
                                           PromptCase{"", ""}),
    [](const auto& info) { return case_name(info.param.prompt); });

TEST_F(ApDrvInstallTest, ReloadAndSave)
{
    std::unique_ptr<HwSettingIO> first = SampleProduct("XN925");
    ApDrvInstall_HwSetting view(first.get());
    first->SetString(ParamId::OemProductName, "changed after the copy");
    EXPECT_EQ(view.GetString(ParamId::OemProductName), "Tavik JWL/XN-925");

    view.Reload(SampleProduct("WDH235").get());
    EXPECT_EQ(view.GetHwSettingIO()->GetName(), std::string("XN925"));
    EXPECT_EQ(Paths(view, OsWinXP32).size(), 2u);
    EXPECT_EQ(view.GetInt(ParamId::InstallDriver, 0), 235);
    EXPECT_EQ(view.GetOsNeededText(), HwSettingIO(235, 0).GetString(ParamId::OsNeeded));

    machine->files().make_folders("C:\\Out");
    TIniFile ini("C:\\Out\\wdh235.ini");
    view.SaveToIni(&ini, "WDH235");
    TStringList infoKeys;
    ini.ReadSection("__info", &infoKeys);
    EXPECT_EQ(infoKeys.Count(), 60);
    TStringList lines;
    lines.LoadFromFile("C:\\Out\\wdh235.ini");
    HwSettingIO read(&lines, "WDH235");
    for (const ParamKeyEntry& entry : ParamKeyTable) {
        EXPECT_STREQ(read.GetString(entry.ParamID), view.GetHwSettingIO()->GetString(entry.ParamID)) << entry.key;
    }
}

TEST(ApDrvInstallOtherWindowsTest, CodeWithoutListUsesXpListAndErrorInf)
{
    WithFreshOsCache([] {
        auto machine = SampleMachine("nt4").make_current();
        ASSERT_EQ(GetOsCode(), OsWinNT4);
        ApDrvInstall_HwSetting view(SampleProduct("XN925").get());
        EXPECT_EQ(view.GetInstallMethod(-1), 3);
        EXPECT_EQ(view.GetCurrentInfFile()->GetInfPath(), "Error");
        EXPECT_EQ(view.GetCurrentInfFile()->GetHardwareIdCount(), 0);
        PerInfFile* first = view.GetInfFile(-1, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetInfPath(), ProgramFolder + "inf\\XN925\\XP\\ntrbda2.inf");
        EXPECT_EQ(view.GetCurrentInfFile(), first);
        view.SetInstallMethod(-1, 1);
        EXPECT_EQ(view.GetInstallMethod(-1), 3);
    });
}

}  // namespace
