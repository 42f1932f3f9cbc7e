#include "SettingDefaults.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Doruruved.h"
#include "ITavikSetting.h"
#include "Ostools.h"
#include "ParamId.h"

namespace {

bool IsOneOf(int number, const std::vector<int>& numbers)
{
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

const char* OneOrZero(bool value)
{
    return value ? "1" : "0";
}

// Products that start without time shift.
const std::vector<int> NoTimeShiftProducts = {235, 420, 452, 459, 481, 536, 654, 743, 836, 846, 850, 855, 926};
const std::vector<int> SoundCardAudioProducts = {235, 654, 836, 842, 850, 855};
const std::vector<int> UsbPciAudioProducts = {235, 654, 743, 836, 842, 850, 855, 4681};
const std::vector<int> ScanChLiveViewProducts = {536, 846, 926};
const std::vector<int> CheckEpromProducts = {235, 301, 461, 608, 654, 725, 731, 743, 759,
                                             814, 836, 842, 914, 925, 957, 962, 4681, 7451, 7591};

// TimeShiftEnable follows the same rule.
const char* DefaultTimeShiftOnOff(int product)
{
    return OneOrZero(!IsOneOf(product, NoTimeShiftProducts));
}

const char* DefaultVmrType(int osCode)
{
    return IsOneOf(osCode, {98, 982, 982000, 2000}) ? "61" : "91";
}

// Input codes.
enum : int {
    InputAv1 = 5445,
    InputSvhs1 = 5446,
    InputAv2 = 5448,
    InputSvhs2 = 5449,
    InputTuner = 5455,
    InputFm = 5456,
    InputDvbt = 5457,
    InputAtsc = 5458,
    InputDvbt2 = 5459,
};

struct ModelInputs {
    std::vector<int> products;
    std::vector<int> inputs;
};

// The first line that names the product decides.
const ModelInputs ModelInputTable[] = {
    {{4681}, {InputAv1, InputSvhs1, InputDvbt}},
    {{301, 302, 461}, {InputDvbt}},
    {{743, 836}, {InputAv1, InputSvhs1, InputTuner, InputFm, InputDvbt}},
    {{420, 452, 459, 481, 536, 846, 926}, {InputDvbt}},
    {{925}, {InputAv1, InputSvhs1, InputAv2, InputSvhs2, InputTuner, InputFm, InputDvbt}},
    {{914}, {InputAv1, InputSvhs1, InputTuner, InputFm, InputDvbt}},
    {{842}, {InputAv1, InputSvhs1, InputTuner, InputDvbt}},
    {{654}, {InputAv1, InputSvhs1, InputTuner, InputFm}},
};
const std::vector<int> OtherModelInputs = {InputAv1, InputSvhs1};

bool ModelHasInput(int product, int input)
{
    for (const ModelInputs& row : ModelInputTable) {
        if (IsOneOf(product, row.products)) {
            return IsOneOf(input, row.inputs);
        }
    }
    return IsOneOf(input, OtherModelInputs);
}

struct InputKey {
    int32_t id;
    int input;
};

const InputKey InputKeys[] = {
    {ParamId::TunerAvailable, InputTuner}, {ParamId::DvbtAvailable, InputDvbt},
    {ParamId::Dvbt2Available, InputDvbt2}, {ParamId::AtscAvailable, InputAtsc},
    {ParamId::FmAvailable, InputFm},       {ParamId::Av1Available, InputAv1},
    {ParamId::Svhs1Available, InputSvhs1}, {ParamId::Av2Available, InputAv2},
    {ParamId::Svhs2Available, InputSvhs2},
};

// Encoder formats in the column order of the tables below:
// VCD 0, SVCD 1, MPEG-2 3, MPEG-1 4, DVD 5, MPEG-4 57.
constexpr int FormatCount = 6;

struct EncoderFormat {
    int32_t videoBitRateKey;
    int32_t audioBitRateKey;
    int32_t ntscResolutionKey;
    int32_t palResolutionKey;
    int32_t audioSampleRateKey;
    int32_t vbrCbrKey;
    // Resolutions join width and height as digits: 352240 is 352 x 240.
    int ntscResolution;
    int palResolution;
    int audioSampleRate;
};

const EncoderFormat EncoderFormats[FormatCount] = {
    // VCD
    {ParamId::VcdVideoBitRateTable, ParamId::VcdAudioBitRateTable, ParamId::VcdNtscResolutionTable,
     ParamId::VcdPalResolutionTable, ParamId::AudioSampleRateVCD, ParamId::VbrCbrTableVCD, 352240, 352288, 0},
    // SVCD
    {ParamId::SvcdVideoBitRateTable, ParamId::SvcdAudioBitRateTable, ParamId::SvcdNtscResolutionTable,
     ParamId::SvcdPalResolutionTable, ParamId::AudioSampleRateSVCD, ParamId::VbrCbrTableSVCD, 480480, 480576, 0},
    // MPEG-2
    {ParamId::Mpeg2VideoBitRateTable, ParamId::Mpeg2AudioBitRateTable, ParamId::Mpeg2NtscResolutionTable,
     ParamId::Mpeg2PalResolutionTable, ParamId::AudioSampleRateMpeg2, ParamId::VbrCbrTableMpeg2, 720480, 720576, 0},
    // MPEG-1
    {ParamId::Mpeg1VideoBitRateTable, ParamId::Mpeg1AudioBitRateTable, ParamId::Mpeg1NtscResolutionTable,
     ParamId::Mpeg1PalResolutionTable, ParamId::AudioSampleRateMpeg1, ParamId::VbrCbrTableMpeg1, 352240, 352288, 0},
    // DVD
    {ParamId::DvdVideoBitRateTable, ParamId::DvdAudioBitRateTable, ParamId::DvdNtscResolutionTable,
     ParamId::DvdPalResolutionTable, ParamId::AudioSampleRateDVD, ParamId::VbrCbrTableDVD, 720480, 720576, 1},
    // MPEG-4
    {ParamId::Mpeg4VideoBitRateTable, ParamId::Mpeg4AudioBitRateTable, ParamId::Mpeg4NtscResolutionTable,
     ParamId::Mpeg4PalResolutionTable, ParamId::AudioSampleRateMpeg4Asf, ParamId::VbrCbrTableMpeg4Asf, 320240,
     352288, 0},
};

constexpr int DefaultAudioBitRate = 11;
constexpr int DefaultVbrCbr = 0;

struct VideoBitRates {
    std::vector<int> products;
    int rates[FormatCount];
};

// The first line that names the product decides.
const VideoBitRates VideoBitRateTable[] = {
    {{111, 112}, {460, 960, 1600, 800, 1600, 2000}},
    {{237, 238, 652, 725, 731, 735, 745}, {460, 960, 2400, 2000, 2400, 2000}},
    {{517}, {460, 960, 2400, 1600, 2000, 2000}},
};
const int OtherVideoBitRates[FormatCount] = {460, 960, 2000, 1600, 2000, 2000};

int DefaultVideoBitRate(int product, int formatColumn)
{
    for (const VideoBitRates& row : VideoBitRateTable) {
        if (IsOneOf(product, row.products)) {
            return row.rates[formatColumn];
        }
    }
    return OtherVideoBitRates[formatColumn];
}

struct ConstantDefault {
    int32_t id;
    const char* text;
};

// Defaults that are the same for every product.
const ConstantDefault ConstantDefaults[] = {
    {ParamId::BitrateModeTable, "0"},
    {ParamId::VBIStandardTable, "0"},
    {ParamId::AudioVideoSplittered, "0"},
    {ParamId::bAutoPlay, "0"},
    {ParamId::SoftCodec, "0"},
    {ParamId::Deinterlace, "0"},
    {ParamId::PcBusInfo, "0"},
    {ParamId::autoRecordFileName, "0"},
    {ParamId::EpromWriteMode, "0"},
    {ParamId::DownLoadFirmwareBeforeTest, "0"},
    {ParamId::TestLR_Sound, "0"},
    {ParamId::SaveMpTestResult, "0"},
    {ParamId::TestCheckVsyncLock, "0"},
    {ParamId::SaveTransportStream, "0"},
    {ParamId::NtscVideoWinMask, "0"},
    {ParamId::PalVideoWinMask, "0"},
    {ParamId::alwaysOnTop, "0"},
    {ParamId::ParamID_WDH235_MTS, "0"},
    {ParamId::ParamID_EmpiaMceCompable, "0"},
    {ParamId::Q_HardwareSubID, "0"},
    {ParamId::bInstallDrvSelected, "0"},
    {ParamId::bApSettingSelected, "0"},
    {ParamId::UseTvFreqFile, "0"},
    {ParamId::BCSH_TUNER, "0"},
    {ParamId::ParamID_BCSH_AV, "0"},
    {ParamId::ParamID_BCSH_SVHS, "0"},
    {ParamId::Db_Selected, "0"},
    {ParamId::DbHw_Selected, "0"},
    {ParamId::bShowFanSpeedTemperature, "0"},
    {ParamId::showTunerI2c, "0"},
    {ParamId::xpRestart, "0"},
    {ParamId::_2kRestart, "0"},
    {ParamId::_98MeRestart, "0"},
    {ParamId::InstallTavikTestProgram, "0"},
    {ParamId::bEnableType, "0"},
    {ParamId::tunerManufactureId, "0"},
    {ParamId::noTimeShiftWhenRecording, "0"},
    {ParamId::TestMainChips, "0"},
    {ParamId::TestAnalogNoiseLevel, "0"},
    {ParamId::ShowDrvInstCompleteMsg, "0"},
    {ParamId::qInstall_Restart, "0"},
    {ParamId::qUnInstall_Restart, "0"},
    {ParamId::vistaRestart, "0"},
    {ParamId::AV1_Color_SelectEnable, "0"},
    {ParamId::SVHS1_Color_SelectEnable, "0"},
    {ParamId::Air_Color_SelectEnable, "0"},
    {ParamId::Cable_Color_SelectEnable, "0"},
    {ParamId::ScanChOk, "1"},
    {ParamId::ResampleFilterType, "1"},
    {ParamId::RawDataUseDemux, "1"},
    {ParamId::tdPullFilterBufControlType, "1"},
    {ParamId::bSyncSourceChange, "1"},
    {ParamId::StopTestIfError, "1"},
    {ParamId::EnableUiOutlookSelect, "1"},
    {ParamId::ShowAdvButton, "1"},
    {ParamId::RemoteReceiverIC, "1"},
    {ParamId::AutoDetectMacroVision, "1"},
    {ParamId::ParamID_EmpiaDeinterlace, "1"},
    {ParamId::InstallDvdEncoder, "1"},
    {ParamId::Install_FM_AP, "1"},
    {ParamId::Install_RmtIR, "1"},
    {ParamId::ShowRestartPC, "1"},
    {ParamId::silentMsgDPinst, "1"},
    {ParamId::DrvInstallType_XP64, "1"},
    {ParamId::DrvInstallType_Vista32, "1"},
    {ParamId::DrvInstallType_Vista64, "1"},
    {ParamId::DPinstNoItemInProgramAndFeature, "1"},
    {ParamId::driverPathVista32, "Driver"},
    {ParamId::driverPathVista64, "Driver"},
    {ParamId::driverXPPath64, "Driver"},
    {ParamId::driverXPPath32, "Driver"},
    {ParamId::driver2000Path, "Driver"},
    {ParamId::driverMePath, "Driver"},
    {ParamId::driver98Path, "Driver"},
    {ParamId::TestSignalStrengthMin, "0.0"},
    {ParamId::TestSignalStrengthMax, "0.0"},
    {ParamId::TestSignalQualityMin, "0.0"},
    {ParamId::TestSignalQualityMax, "0.0"},
    {ParamId::GOPSizeTable, "15"},
    {ParamId::GopN_svcd, "15"},
    {ParamId::GopN_mpeg2, "15"},
    {ParamId::GopN_dvd, "15"},
    {ParamId::GOPStructureTable, "2"},
    {ParamId::tdPushFilterBufControlType, "2"},
    {ParamId::RemoteType, "2"},
    {ParamId::OemCompany, "2"},
    {ParamId::PlayFileMpegType, "3"},
    {ParamId::DrvInstallType_XP32, "3"},
    {ParamId::DrvInstallType_XP2K, "3"},
    {ParamId::ProductName, "Tivuno"},
    {ParamId::SetupTitle, "Tivuno"},
    {ParamId::ShortCutFoldName, "Tivuno"},
    {ParamId::hwVidPidDescription, "00000000"},
    {ParamId::hwSubSystemId, "00000000"},
    {ParamId::GopN_vcd, "6"},
    {ParamId::GopN_mpeg1, "6"},
    {ParamId::Ap0, "Ap0"},
    {ParamId::UnAp0, "Ap0"},
    {ParamId::Ap1, "Ap1"},
    {ParamId::UnAp1, "Ap1"},
    {ParamId::Ap2, "Ap2"},
    {ParamId::UnAp2, "Ap2"},
    {ParamId::Ap3, "Ap3"},
    {ParamId::UnAp3, "Ap3"},
    {ParamId::Ap4, "Ap4"},
    {ParamId::UnAp4, "Ap4"},
    {ParamId::Ap5, "Ap5"},
    {ParamId::UnAp5, "Ap5"},
    {ParamId::Ap6, "Ap6"},
    {ParamId::UnAp6, "Ap6"},
    {ParamId::RmtIrFeatureName, "IR Setting"},
    {ParamId::ShortCutRmtIR_ApName, "IR Setting"},
    {ParamId::OKButton, "OK"},
    {ParamId::RestartButton, "OK"},
    {ParamId::RecordFileName, "c:\\OzmoRecord\\Rec.mpg"},
    {ParamId::PlayFileName, "c:\\OzmoRecord\\Rec.mpg"},
    {ParamId::UsbSeriesNo, "00000008"},
    {ParamId::ParamID_IniFileVersion, "070810"},
    {ParamId::pcbVerDescription, "1.0"},
    {ParamId::MaxPauseTime, "10"},
    {ParamId::UsbSpeed, "20"},
    {ParamId::RecordPathMode, "200"},
    {ParamId::SoftEncoderParamMpeg1, "22134"},
    {ParamId::SoftEncoderParamMpeg2, "26214"},
    {ParamId::VideoTestWaitTime, "3000"},
    {ParamId::TunerModal, "3028"},
    {ParamId::TestItemId, "33333"},
    {ParamId::NoiseReductionLevel, "4"},
    {ParamId::VideoWinHeight, "480"},
    {ParamId::OutputTypeTable, "5"},
    {ParamId::SystemSpace, "500"},
    {ParamId::itvcAudioOutputModeTable, "6892"},
    {ParamId::VideoWinWidth, "720"},
    {ParamId::RefClockSource, "8"},
    {ParamId::TestAnalogSignalLevel, "80"},
    {ParamId::DvbtChType, "9995"},
    {ParamId::AtscChType, "9999"},
    {ParamId::ShortCutAppSettingName, "AppSetting"},
    {ParamId::Ap0Title, "Application 0"},
    {ParamId::Ap1Title, "Application 1"},
    {ParamId::Ap2Title, "Application 2"},
    {ParamId::Ap3Title, "Application 3"},
    {ParamId::Ap4Title, "Application 4"},
    {ParamId::Ap5Title, "Application 5"},
    {ParamId::Ap6Title, "Application 6"},
    {ParamId::CancelButton, "Cancel"},
    {ParamId::MainFormCaption, "DVD Encoder Installer"},
    {ParamId::ExitButtonName, "Exit"},
    {ParamId::FMApFeatureName, "FM Application"},
    {ParamId::ShortCutFM_RadioApName, "FM Radio"},
    {ParamId::ShortCutHelpName, "Help"},
    {ParamId::IinstallButtonName, "Install"},
    {ParamId::InstallCompleteMsg, "Install Complete"},
    {ParamId::ConnectHardwareString, "Please plug (uplug/plug) %DEVICE% into USB port"},
    {ParamId::ProductBoxCaption, "Product Name"},
    {ParamId::UnConnectHardwareString, "Remove old driver, please unplug %DEVICE% from USB port"},
    {ParamId::RestartPcMsg, "Restart PC ?"},
    {ParamId::CompanyName, "Tavik"},
    {ParamId::TestProgramFeatureName, "Test Program"},
    {ParamId::OsNeeded, "The Application need OS XP SP1 or above"},
    {ParamId::ApplicationFeatureName, "Tivuno Application"},
    {ParamId::ShortCutPlayerName, "Tivuno Player"},
    {ParamId::ShortCutTavikTestProgramName, "Tivuno Test"},
    {ParamId::ShortCutTvSchedule, "Tv Schedule"},
    {ParamId::Ui_Type, "UI_ZW_TYPE"},
    {ParamId::Ui_Name, "UI_ZW_TYPE|Professional Type"},
    {ParamId::UnInstallCompleteMsg, "UnInstall Complete"},
    {ParamId::UnIinstallButtonName, "Uninstall"},
    {ParamId::WDMFeatureName, "WDM Driver"},
    {ParamId::PauseFileName, "c:\\OzmoRecord\\SU0.mpg"},
    {ParamId::iEpgSite, "index.htm"},
};

void SetDefault(ITavikSetting& setting, int32_t id, const char* text)
{
    setting.SetString(id, text);
}

void SetDefault(ITavikSetting& setting, int32_t id, int value)
{
    setting.SetString(id, std::to_string(value).c_str());
}

}  // namespace

void SetSettingDefaults(ITavikSetting& setting, int productNumber)
{
    SetDefault(setting, ParamId::Q_HardwareID, productNumber);
    SetDefault(setting, ParamId::InstallDriver, productNumber);
    SetDefault(setting, ParamId::OemProductName, GetModelName(productNumber));
    SetDefault(setting, ParamId::UiCaption, GetModelName(productNumber));
    SetDefault(setting, ParamId::WdmDllName, GetCaptureDllName(productNumber));
    SetDefault(setting, ParamId::TimeShiftOnOff, DefaultTimeShiftOnOff(productNumber));
    SetDefault(setting, ParamId::TimeShiftEnable, DefaultTimeShiftOnOff(productNumber));
    SetDefault(setting, ParamId::SoundCardAudioAvailable, OneOrZero(IsOneOf(productNumber, SoundCardAudioProducts)));
    SetDefault(setting, ParamId::UsbPciAudioAvailable, OneOrZero(IsOneOf(productNumber, UsbPciAudioProducts)));
    SetDefault(setting, ParamId::ScanChLiveView, OneOrZero(IsOneOf(productNumber, ScanChLiveViewProducts)));
    SetDefault(setting, ParamId::testCheckEprom, OneOrZero(IsOneOf(productNumber, CheckEpromProducts)));
    SetDefault(setting, ParamId::ParamID_VMR_TYPE, DefaultVmrType(GetOsCode()));

    for (const InputKey& key : InputKeys) {
        SetDefault(setting, key.id, OneOrZero(ModelHasInput(productNumber, key.input)));
    }

    for (int column = 0; column < FormatCount; ++column) {
        const EncoderFormat& format = EncoderFormats[column];
        SetDefault(setting, format.videoBitRateKey, DefaultVideoBitRate(productNumber, column));
        SetDefault(setting, format.audioBitRateKey, DefaultAudioBitRate);
        SetDefault(setting, format.ntscResolutionKey, format.ntscResolution);
        SetDefault(setting, format.palResolutionKey, format.palResolution);
        SetDefault(setting, format.audioSampleRateKey, format.audioSampleRate);
        SetDefault(setting, format.vbrCbrKey, DefaultVbrCbr);
    }

    for (const ConstantDefault& constant : ConstantDefaults) {
        SetDefault(setting, constant.id, constant.text);
    }
}
