#include <gtest/gtest.h>

#include <string>

#include "ParamId.h"
#include "SettingsTestMachine.h"
#include "TavikSettingBase.h"

namespace {

class TestSetting : public TavikSettingBase {
public:
    using TavikSettingBase::TavikSettingBase;
    void SaveToRegistry(const char*) override {}
};

// Input keys in this order: tuner, DVB-T, DVB-T2, ATSC, FM, AV1, SVHS1, AV2, SVHS2.
const int32_t InputKeys[] = {
    ParamId::TunerAvailable, ParamId::DvbtAvailable, ParamId::Dvbt2Available,
    ParamId::AtscAvailable,  ParamId::FmAvailable,   ParamId::Av1Available,
    ParamId::Svhs1Available, ParamId::Av2Available,  ParamId::Svhs2Available,
};

// Video bit-rate keys in this order: VCD, SVCD, MPEG-2, MPEG-1, DVD, MPEG-4.
const int32_t VideoBitRateKeys[] = {
    ParamId::VcdVideoBitRateTable, ParamId::SvcdVideoBitRateTable, ParamId::Mpeg2VideoBitRateTable,
    ParamId::Mpeg1VideoBitRateTable, ParamId::DvdVideoBitRateTable, ParamId::Mpeg4VideoBitRateTable,
};

struct ProductDefaults {
    int product;
    const char* model;
    const char* captureDll;
    // Time shift, sound card, USB/PCI audio, live view while scanning, EEPROM check.
    const char* flags;
    // One digit per input key.
    const char* inputs;
    int videoBitRates[6];
};

const ProductDefaults Products[] = {
    {4681, "XN468", "Xn468.dll", "10101", "010001100", {460, 960, 2000, 1600, 2000, 2000}},
    {846, "QF846", "Bda_RN.dll", "00010", "010000000", {460, 960, 2000, 1600, 2000, 2000}},
    {5, "Error", "Error", "10000", "000001100", {460, 960, 2000, 1600, 2000, 2000}},
    {1000, "Dummy", "Error", "10000", "000001100", {460, 960, 2000, 1600, 2000, 2000}},
    {111, "WDH314", "wdh314Src.dll", "10000", "000001100", {460, 960, 1600, 800, 1600, 2000}},
    {112, "WDH314Pro", "wdh314Src.dll", "10000", "000001100", {460, 960, 1600, 800, 1600, 2000}},
    {237, "FYQ237", "wdh957.dll", "10000", "000001100", {460, 960, 2400, 2000, 2400, 2000}},
    {731, "JWL731", "basaltDll.dll", "10001", "000001100", {460, 960, 2400, 2000, 2400, 2000}},
    {517, "XN517", "xn517Dll.dll", "10000", "000001100", {460, 960, 2400, 1600, 2000, 2000}},
    {925, "XN925", "Bda_RN.dll", "10001", "110011111", {460, 960, 2000, 1600, 2000, 2000}},
    {914, "RV914", "Bda_RN.dll", "10001", "110011100", {460, 960, 2000, 1600, 2000, 2000}},
    {842, "HZ842", "Bda_RN.dll", "11101", "110001100", {460, 960, 2000, 1600, 2000, 2000}},
    {654, "KEX65x", "Kex65xDll.dll", "01101", "100011100", {460, 960, 2000, 1600, 2000, 2000}},
    {743, "XN743", "Bda_RN.dll", "00101", "110011100", {460, 960, 2000, 1600, 2000, 2000}},
    {836, "XN836", "Bda_RN.dll", "01101", "110011100", {460, 960, 2000, 1600, 2000, 2000}},
    {235, "WDH235", "kvCapture.dll", "01101", "000001100", {460, 960, 2000, 1600, 2000, 2000}},
    {301, "HZ468", "Hz468.dll", "10001", "010000000", {460, 960, 2000, 1600, 2000, 2000}},
    {536, "QF53X", "Bda_RN.dll", "00010", "010000000", {460, 960, 2000, 1600, 2000, 2000}},
    {962, "WDH962", "Hz759.dll", "10001", "000001100", {460, 960, 2000, 1600, 2000, 2000}},
    {7451, "HZ745", "HZ745.dll", "10001", "000001100", {460, 960, 2000, 1600, 2000, 2000}},
};

std::string Flag(const char* flags, int index)
{
    return std::string(1, flags[index]);
}

class SettingDefaultsTest : public SettingsMachineTest {};

TEST_F(SettingDefaultsTest, ComputedDefaultsFollowTheProductNumber)
{
    for (const ProductDefaults& p : Products) {
        SCOPED_TRACE(p.product);
        TestSetting s(p.product, 77);
        EXPECT_EQ(s.GetHardwareId(), p.product);
        EXPECT_STREQ(s.GetString(ParamId::InstallDriver), "77");
        EXPECT_STREQ(s.GetString(ParamId::OemProductName), p.model);
        EXPECT_STREQ(s.GetString(ParamId::UiCaption), p.model);
        EXPECT_STREQ(s.GetString(ParamId::WdmDllName), p.captureDll);
        EXPECT_EQ(s.GetString(ParamId::TimeShiftOnOff), Flag(p.flags, 0));
        EXPECT_EQ(s.GetString(ParamId::TimeShiftEnable), Flag(p.flags, 0));
        EXPECT_EQ(s.GetString(ParamId::SoundCardAudioAvailable), Flag(p.flags, 1));
        EXPECT_EQ(s.GetString(ParamId::UsbPciAudioAvailable), Flag(p.flags, 2));
        EXPECT_EQ(s.GetString(ParamId::ScanChLiveView), Flag(p.flags, 3));
        EXPECT_EQ(s.GetString(ParamId::testCheckEprom), Flag(p.flags, 4));
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(s.GetString(InputKeys[i]), Flag(p.inputs, i)) << "input key " << InputKeys[i];
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(s.GetInt(VideoBitRateKeys[i], -1), p.videoBitRates[i]) << "key " << VideoBitRateKeys[i];
        }
    }
}

TEST_F(SettingDefaultsTest, EncoderTablesPerFormat)
{
    struct Format {
        int32_t audioBitRate, ntsc, pal, sampleRate, vbrCbr;
        const char *ntscValue, *palValue, *sampleRateValue;
    };
    const Format formats[] = {
        {ParamId::VcdAudioBitRateTable, ParamId::VcdNtscResolutionTable, ParamId::VcdPalResolutionTable,
         ParamId::AudioSampleRateVCD, ParamId::VbrCbrTableVCD, "352240", "352288", "0"},
        {ParamId::SvcdAudioBitRateTable, ParamId::SvcdNtscResolutionTable, ParamId::SvcdPalResolutionTable,
         ParamId::AudioSampleRateSVCD, ParamId::VbrCbrTableSVCD, "480480", "480576", "0"},
        {ParamId::Mpeg2AudioBitRateTable, ParamId::Mpeg2NtscResolutionTable, ParamId::Mpeg2PalResolutionTable,
         ParamId::AudioSampleRateMpeg2, ParamId::VbrCbrTableMpeg2, "720480", "720576", "0"},
        {ParamId::Mpeg1AudioBitRateTable, ParamId::Mpeg1NtscResolutionTable, ParamId::Mpeg1PalResolutionTable,
         ParamId::AudioSampleRateMpeg1, ParamId::VbrCbrTableMpeg1, "352240", "352288", "0"},
        {ParamId::DvdAudioBitRateTable, ParamId::DvdNtscResolutionTable, ParamId::DvdPalResolutionTable,
         ParamId::AudioSampleRateDVD, ParamId::VbrCbrTableDVD, "720480", "720576", "1"},
        {ParamId::Mpeg4AudioBitRateTable, ParamId::Mpeg4NtscResolutionTable, ParamId::Mpeg4PalResolutionTable,
         ParamId::AudioSampleRateMpeg4Asf, ParamId::VbrCbrTableMpeg4Asf, "320240", "352288", "0"},
    };
    TestSetting s(925, 925);
    for (const Format& f : formats) {
        SCOPED_TRACE(f.ntsc);
        EXPECT_STREQ(s.GetString(f.audioBitRate), "11");
        EXPECT_STREQ(s.GetString(f.ntsc), f.ntscValue);
        EXPECT_STREQ(s.GetString(f.pal), f.palValue);
        EXPECT_STREQ(s.GetString(f.sampleRate), f.sampleRateValue);
        EXPECT_STREQ(s.GetString(f.vbrCbr), "0");
    }
}

TEST_F(SettingDefaultsTest, ConstantDefaultsOfTheInstallTool)
{
    struct Case {
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {ParamId::DrvInstallType_XP32, "3"},
        {ParamId::DrvInstallType_XP2K, "3"},
        {ParamId::DrvInstallType_XP64, "1"},
        {ParamId::DrvInstallType_Vista32, "1"},
        {ParamId::DrvInstallType_Vista64, "1"},
        {ParamId::driverPathVista32, "Driver"},
        {ParamId::driver98Path, "Driver"},
        {ParamId::ShowRestartPC, "1"},
        {ParamId::ShowDrvInstCompleteMsg, "0"},
        {ParamId::qInstall_Restart, "0"},
        {ParamId::qUnInstall_Restart, "0"},
        {ParamId::ConnectHardwareString, "Please plug (uplug/plug) %DEVICE% into USB port"},
        {ParamId::UnConnectHardwareString, "Remove old driver, please unplug %DEVICE% from USB port"},
        {ParamId::RecordFileName, "c:\\OzmoRecord\\Rec.mpg"},
        {ParamId::PauseFileName, "c:\\OzmoRecord\\SU0.mpg"},
        {ParamId::Ui_Type, "UI_ZW_TYPE"},
        {ParamId::Ui_Name, "UI_ZW_TYPE|Professional Type"},
        {ParamId::ProductName, "Tivuno"},
        {ParamId::Ap3, "Ap3"},
        {ParamId::UnAp6, "Ap6"},
        {ParamId::Ap6Title, "Application 6"},
        {ParamId::TestSignalQualityMax, "0.0"},
        {ParamId::UsbSeriesNo, "00000008"},
        {ParamId::hwSubSystemId, "00000000"},
        {ParamId::ParamID_IniFileVersion, "070810"},
        {ParamId::TestItemId, "33333"},
        {ParamId::Dvbt2Available, "0"},
        // Keys without a default start empty.
        {ParamId::CmdLineParameter, ""},
        {ParamId::passwordName, ""},
        {ParamId::CodecSetupName_XP32, ""},
        {ParamId::Ap0Param, ""},
        {ParamId::LocalAirTunerSys, ""},
        {ParamId::AV2_Color_SelectEnable, ""},
    };
    TestSetting s(5, 5);
    for (const Case& c : cases) {
        EXPECT_STREQ(s.GetString(c.id), c.text) << s.GetKeyName(c.id);
    }
}

}  // namespace

namespace {

TEST(SettingDefaultsVmr, FollowsTheRunningWindows)
{
    struct Case {
        const char* preset;
        const char* vmrType;
    };
    const Case cases[] = {
        {"95", "91"}, {"98", "61"}, {"98se", "61"}, {"me", "61"}, {"nt4", "91"}, {"2000", "61"},
        {"xp32", "91"}, {"xp64", "91"}, {"vista32", "91"}, {"vista64", "91"}, {"7", "91"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        WithFreshOsCache([&] {
            winsim::MachineBuilder(c.preset).make_current();
            TestSetting s(925, 925);
            EXPECT_STREQ(s.GetString(ParamId::ParamID_VMR_TYPE), c.vmrType);
        });
    }
}

}  // namespace
