// The tie of every control of the generator's tabs to its setting, with the
// rules by which a value is stored and shown.

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "ApInstallRows.h"
#include "FormControls.h"
#include "ParamId.h"
#include "iniFileGenForm.h"

namespace {


// Which store and load operation handles a control.
enum class TieGroup { AppSetting, Install, ProductTest };

// The rule acts only when a value is stored. LoadTies shows the stored text as it is, so an edit
// that held "abc" under Number3000 keeps that text until the next load and then shows 3000.
enum class TextRule {
    Text,
    Number3000,  // stored as the text's decimal value, 3000 when it is none
};

// The rules differ only in how a loaded value is read; storing writes "1" or "0" whatever the
// rule. A loaded "2" checks the box under CheckedUnlessZero but not under CheckedWhenOne, and the
// next store turns it into "1" or "0" accordingly.
enum class CheckRule {
    CheckedUnlessZero,  // an empty value checks the box
    CheckedWhenOne,
    CheckedWhenNumberNotZero,
    CheckedWhenNumberNotZeroOrWord,  // as above, a word counts as 1
    CheckedWhenEitherIsOne,  // stored into both settings
};

// Binds a line edit to a setting through a pointer to member, so the table can be constant and
// exist before any form does. The form's pointer must be filled before StoreTies or LoadTies
// follows it, as neither tests for null.
struct TextTie {
    QLineEdit* TiniGenForm::*control;
    // Null, like label, for the Ap Install rows, which BuildControls skips before it would use
    // either text.
    const char* name;
    const char* label;
    int32_t id;
    TieGroup group;
    // Decides where the edit is built and nothing else. A tie whose panel has no widget is still
    // stored and loaded with its group.
    Panel panel;
    TextRule rule = TextRule::Text;
};

// Binds a check box to one setting, or to two that move together. The same table row drives
// creation, storing and loading, so a new check box needs a form member and a row here but no code
// of its own.
struct CheckTie {
    QCheckBox* TiniGenForm::*control;
    const char* name;
    const char* caption;
    int32_t id;
    CheckRule rule;
    TieGroup group;
    Panel panel;
    // 0 means there is no second setting, so an id of 0 cannot be used here. With a second id set,
    // StoreTies writes the same "1" or "0" to both.
    int32_t secondId = 0;
};

using F = TiniGenForm;
using G = TieGroup;
using C = CheckRule;
namespace P = ParamId;

// Row order is placing order: BuildControls asks for the next free place once per row, so moving a
// row moves its edit within its panel. Edits come before check boxes and radio groups on a shared
// panel because this table is built first. The seven AP_TIES at the end add five ties each, 35 in
// all, for edits that must already exist when the Install group is stored or loaded.
const TextTie TextTies[] = {
    {&F::mainFormCaptionEdit, "mainFormCaptionEdit", "Main Form Caption", P::MainFormCaption, G::Install, Panel::FormCaptions},
    {&F::groupBoxCaptionEdit, "groupBoxCaptionEdit", "Group Box Caption", P::ProductBoxCaption, G::Install, Panel::FormCaptions},
    {&F::installButtonEdit, "installButtonEdit", "Install Button Caption", P::IinstallButtonName, G::Install, Panel::FormCaptions},
    {&F::cmdLineParamEdit, "cmdLineParamEdit", "Cmd Line Parameter", P::CmdLineParameter, G::Install, Panel::FormCaptions},
    {&F::uninstallButtonEdit, "uninstallButtonEdit", "Uninstall Button Caption", P::UnIinstallButtonName, G::Install, Panel::FormCaptions},
    {&F::exitButtonEdit, "exitButtonEdit", "Exit Button Caption", P::ExitButtonName, G::Install, Panel::FormCaptions},
    {&F::installCompleteMsgEdit, "installCompleteMsgEdit", "Install Complete Message", P::InstallCompleteMsg, G::Install, Panel::FormCaptions},
    {&F::unInstallCompleteMsgEdit, "unInstallCompleteMsgEdit", "UnInstall Complete Message", P::UnInstallCompleteMsg, G::Install, Panel::FormCaptions},
    {&F::restartPcEdit, "restartPcEdit", "Restart PC Message", P::RestartPcMsg, G::Install, Panel::FormCaptions},
    {&F::okButtonEdit, "okButtonEdit", "OK Button", P::OKButton, G::Install, Panel::FormCaptions},
    {&F::restartButtonEdit, "restartButtonEdit", "Restart Button ", P::RestartButton, G::Install, Panel::FormCaptions},
    {&F::cancelButtonEdit, "cancelButtonEdit", "Cancel Button ", P::CancelButton, G::Install, Panel::FormCaptions},
    {&F::connectHwMsgEdit, "connectHwMsgEdit", "Connect Hardware String", P::ConnectHardwareString, G::Install, Panel::FormCaptions},
    {&F::unConnectHwMsgEdit, "unConnectHwMsgEdit", "DisConnect Hardware String", P::UnConnectHardwareString, G::Install, Panel::FormCaptions},
    {&F::osVersionNeededEdit, "osVersionNeededEdit", "OS Version Needed", P::OsNeeded, G::Install, Panel::FormCaptions},

    {&F::ProductNameEdit, "ProductNameEdit", "InstallShield Product Name", P::ProductName, G::Install, Panel::InstallShieldData},
    {&F::SetupTitleEdit, "SetupTitleEdit", "InstallShield Setup Title", P::SetupTitle, G::Install, Panel::InstallShieldData},
    {&F::CompanyNameEdit, "CompanyNameEdit", "InstallShield Company Name", P::CompanyName, G::Install, Panel::InstallShieldData},
    {&F::FMApFeatureNameEdit, "FMApFeatureNameEdit", "InstallShield FM AP Feature Name", P::FMApFeatureName, G::Install, Panel::InstallShieldData},
    {&F::RmtIrFeatureNameEdit, "RmtIrFeatureNameEdit", "InstallShield RmtIR Feature Name", P::RmtIrFeatureName, G::Install, Panel::InstallShieldData},
    {&F::ApplicationFeatureNameEdit, "ApplicationFeatureNameEdit", "InstallShield Application Feature Name", P::ApplicationFeatureName, G::Install, Panel::InstallShieldData},
    {&F::TestProgramFeatureNameEdit, "TestProgramFeatureNameEdit", "InstallShield Test Program Feature Name", P::TestProgramFeatureName, G::Install, Panel::InstallShieldData},
    {&F::WDMFeatureNameEdit, "WDMFeatureNameEdit", "InstallShield WDM Feature Name", P::WDMFeatureName, G::Install, Panel::InstallShieldData},
    {&F::ShortCutFoldNameEdit, "ShortCutFoldNameEdit", "Program Folder Caption", P::ShortCutFoldName, G::Install, Panel::InstallShieldData},
    {&F::ShortCutFM_RadioApNameEdit, "ShortCutFM_RadioApNameEdit", "FM Radio Ap Caption ", P::ShortCutFM_RadioApName, G::Install, Panel::InstallShieldData},
    {&F::ShortCutRmtIR_ApNameEdit, "ShortCutRmtIR_ApNameEdit", "Rmt IR Caption ", P::ShortCutRmtIR_ApName, G::Install, Panel::InstallShieldData},
    {&F::ShortCutTvScheduleEdit, "ShortCutTvScheduleEdit", "TV Schedule Caption", P::ShortCutTvSchedule, G::Install, Panel::InstallShieldData},
    {&F::ShortCutPlayerNameEdit, "ShortCutPlayerNameEdit", "DVD Encoder AP Caption", P::ShortCutPlayerName, G::Install, Panel::InstallShieldData},
    {&F::ShortCutTavikTestProgramNameEdit, "ShortCutTavikTestProgramNameEdit", "Tavik Test Program  Caption", P::ShortCutTavikTestProgramName, G::Install, Panel::InstallShieldData},
    {&F::ShortCutHelpNameEdit, "ShortCutHelpNameEdit", "Manual or Help Caption", P::ShortCutHelpName, G::Install, Panel::InstallShieldData},

    {&F::tunerBCSHEdit, "tunerBCSHEdit", "Tuner BCSH", P::BCSH_TUNER, G::AppSetting, Panel::AppSetting},
    {&F::avBCSHEdit, "avBCSHEdit", "AV BCSH", P::ParamID_BCSH_AV, G::AppSetting, Panel::AppSetting},
    {&F::svhsBCSHEdit, "svhsBCSHEdit", "Svhs BCSH", P::ParamID_BCSH_SVHS, G::AppSetting, Panel::AppSetting},

    {&F::videoTestWaitTimeEdit, "videoTestWaitTimeEdit", "Video Test Wait Time (ms)", P::VideoTestWaitTime, G::ProductTest, Panel::TestOption, TextRule::Number3000},
    {&F::airCatvTestChEdit, "airCatvTestChEdit", "Air/Catv Ch List For Test", P::AirCatvTestCh, G::ProductTest, Panel::TestOption},
    {&F::dvbtTestChEdit, "dvbtTestChEdit", "DVBT Ch List For Test", P::DvbtTestCh, G::ProductTest, Panel::TestOption},
    {&F::testAnalogSignalLevelEdit, "testAnalogSignalLevelEdit", "Analog Tuner Signal Level", P::TestAnalogSignalLevel, G::ProductTest, Panel::TestOption},
    {&F::usbSeriesNoEdit, "usbSeriesNoEdit", "USB Series No :", P::UsbSeriesNo, G::ProductTest, Panel::Firmware},

    {&F::vidPidDescriptionEdit, "vidPidDescriptionEdit", "Hardware VID PID ", P::hwVidPidDescription, G::ProductTest, Panel::SettingInformation},
    {&F::hwSubSystemIdEdit, "hwSubSystemIdEdit", "Sub System ID", P::hwSubSystemId, G::ProductTest, Panel::SettingInformation},
    {&F::pcbVerDescriptionEdit, "pcbVerDescriptionEdit", "PCB Version ", P::pcbVerDescription, G::ProductTest, Panel::SettingInformation},
    {&F::oemProductNameEdit, "oemProductNameEdit", "OEM Product Name", P::OemProductName, G::ProductTest, Panel::SettingInformation},

    {&F::system32FileFlagFileNameEdit, "system32FileFlagFileNameEdit", "System32 File Flag File Name", P::System32FileFlagFileName, G::Install, Panel::InfData},

    // The Ap Install tab names, labels and places these.
#define AP_TIES(n)                                                                                        \
    {ApRows[n].install, nullptr, nullptr, P::Ap##n, G::Install, Panel::ApRows},                           \
        {ApRows[n].installParam, nullptr, nullptr, P::Ap##n##Param, G::Install, Panel::ApRows},           \
        {ApRows[n].unInstall, nullptr, nullptr, P::UnAp##n, G::Install, Panel::ApRows},                   \
        {ApRows[n].unInstallParam, nullptr, nullptr, P::UnAp##n##Param, G::Install, Panel::ApRows},       \
        {ApRows[n].title, nullptr, nullptr, P::Ap##n##Title, G::Install, Panel::ApRows}
    AP_TIES(0), AP_TIES(1), AP_TIES(2), AP_TIES(3), AP_TIES(4), AP_TIES(5), AP_TIES(6),
#undef AP_TIES
};

// Each row needs a panel for which PanelWidget returns a widget, because BuildControls does not
// test for null here as it does for the edits. The tuner color row is the one with two settings:
// loaded as "1" and "0" it shows checked, and the next store then writes "1" to both.
const CheckTie CheckTies[] = {
    {&F::qUnInstall_RestartCheckBox, "qUnInstall_RestartCheckBox", "qUnInstall Force Restart", P::qUnInstall_Restart, C::CheckedUnlessZero, G::Install, Panel::RestartOptions},
    {&F::qInstall_RestartCheckBox, "qInstall_RestartCheckBox", "qInstall Force Restart", P::qInstall_Restart, C::CheckedUnlessZero, G::Install, Panel::RestartOptions},
    {&F::showRestartPcCheckBox, "showRestartPcCheckBox", "Show Restart PC Message  if need restart.", P::ShowRestartPC, C::CheckedWhenNumberNotZero, G::Install, Panel::RestartOptions},
    {&F::showInstCompleteMsgCheckBox, "showInstCompleteMsgCheckBox", "Show Install Complete Message", P::ShowDrvInstCompleteMsg, C::CheckedWhenNumberNotZero, G::Install, Panel::RestartOptions},
    {&F::silentMsgDPinstCheckBox, "silentMsgDPinstCheckBox", "Silent Install Msi/DPInst", P::silentMsgDPinst, C::CheckedWhenNumberNotZero, G::Install, Panel::RestartOptions},
    {&F::DPinstNoItemInProgramAndFeatureCheckBox, "DPinstNoItemInProgramAndFeatureCheckBox", "DPinst Not Add Item In Program and Feature", P::DPinstNoItemInProgramAndFeature, C::CheckedWhenNumberNotZeroOrWord, G::Install, Panel::RestartOptions},

    {&F::InstallDvdEncoderCheckBox, "InstallDvdEncoderCheckBox", "Install DVD Encoder", P::InstallDvdEncoder, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::InstallTavikTestProgramCheckBox, "InstallTavikTestProgramCheckBox", "Install Tavik Test Program", P::InstallTavikTestProgram, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::Install_FM_AP_CheckBox, "Install_FM_AP_CheckBox", "Install FM AP", P::Install_FM_AP, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::InstallRmtIrCheckBox, "InstallRmtIrCheckBox", "Install Rmt IR", P::Install_RmtIR, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::installShieldXpRestartCheckBox, "installShieldXpRestartCheckBox", "InstallShield XP Restart PC", P::xpRestart, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::installShieldVistaRestartCheckBox, "installShieldVistaRestartCheckBox", "InstallShield Vista Restart PC", P::vistaRestart, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::installShield2kRestartCheckBox, "installShield2kRestartCheckBox", "InstallShield 2k Restart PC", P::_2kRestart, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},
    {&F::installShield98meRestartCheckBox, "installShield98meRestartCheckBox", "InstallShield 98/me Restart PC", P::_98MeRestart, C::CheckedUnlessZero, G::Install, Panel::InstallShieldData},

    {&F::EnableUiSelectCheckBox, "EnableUiSelectCheckBox", "Enable Ui Select", P::EnableUiOutlookSelect, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::ShowAdvButtonCheckBox, "ShowAdvButtonCheckBox", "Show Advanced Button", P::ShowAdvButton, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::AutoRecordFileNameCheckBox, "AutoRecordFileNameCheckBox", "Auto Genenrate Record File Name", P::autoRecordFileName, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::AutoPlayCheckBox, "AutoPlayCheckBox", "Enable Auto Play", P::bAutoPlay, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::EnableTimeShiftCheckBox, "EnableTimeShiftCheckBox", "Can Enable/Disable TimeShift ", P::TimeShiftEnable, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::TimeShiftOnOff_DefaultCheckBox, "TimeShiftOnOff_DefaultCheckBox", "TimeShift Default Turn On", P::TimeShiftOnOff, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::rawDataUseDemuxCheckBox, "rawDataUseDemuxCheckBox", "RawData Use MPEG2 Demux (Not YUV)", P::RawDataUseDemux, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::noTimeShiftWhenRecordingCheckBox, "noTimeShiftWhenRecordingCheckBox", "No Time Shift When Recording", P::noTimeShiftWhenRecording, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::MacroVisionCheckBox, "MacroVisionCheckBox", "Detect MacroVision ", P::AutoDetectMacroVision, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::scanChLiveViewCheckBox, "scanChLiveViewCheckBox", "Scan TV Channel Live View", P::ScanChLiveView, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::scanChOkCheckBox, "scanChOkCheckBox", "Scan Ch Ok (if false will auto scan when first run)", P::ScanChOk, C::CheckedUnlessZero, G::AppSetting, Panel::AppSetting},
    {&F::useTvFreqFileCheckBox, "useTvFreqFileCheckBox", "Use Tv Freq File", P::UseTvFreqFile, C::CheckedWhenOne, G::AppSetting, Panel::AppSetting},
    {&F::tunerColorSysSelectCheckBox, "tunerColorSysSelectCheckBox", "Tuner Color System Select Enable", P::Air_Color_SelectEnable, C::CheckedWhenEitherIsOne, G::AppSetting, Panel::AppSetting, P::Cable_Color_SelectEnable},
    {&F::avColorSysSelectCheckBox, "avColorSysSelectCheckBox", "AV Color System Select Enable", P::AV1_Color_SelectEnable, C::CheckedWhenOne, G::AppSetting, Panel::AppSetting},
    {&F::svhsColorSysSelectCheckBox, "svhsColorSysSelectCheckBox", "SVHS Color System Select Enable", P::SVHS1_Color_SelectEnable, C::CheckedWhenOne, G::AppSetting, Panel::AppSetting},
    {&F::recordOnlySaveTsCheckBox, "recordOnlySaveTsCheckBox", "Record Only Save Transport Stream", P::SaveTransportStream, C::CheckedWhenOne, G::AppSetting, Panel::AppSetting},

    {&F::showFanSpeedCheckBox, "showFanSpeedCheckBox", "Show Fan Speed", P::bShowFanSpeedTemperature, C::CheckedWhenOne, G::ProductTest, Panel::Wdh957},
    {&F::showTunerI2cCheckBox, "showTunerI2cCheckBox", "Show Tuner I2C code", P::showTunerI2c, C::CheckedWhenOne, G::ProductTest, Panel::Wdh957},
    {&F::checkVsyncCheckBox, "checkVsyncCheckBox", "Check Video Lock", P::TestCheckVsyncLock, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::testLR_SoundCheckBox, "testLR_SoundCheckBox", "Test L/R Sound", P::TestLR_Sound, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::stopTestIfError_CheckBox, "stopTestIfError_CheckBox", "Stop Test If find Error ", P::StopTestIfError, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::saveMpTestResult_CheckBox, "saveMpTestResult_CheckBox", "Save Mass Production Test Result", P::SaveMpTestResult, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::testEpromCheckBox, "testEpromCheckBox", "Check Eprom", P::testCheckEprom, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::testMainChipsCheckBox, "testMainChipsCheckBox", "Test Main Chips", P::TestMainChips, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::testAnalogNoiseLevelCheckBox, "testAnalogNoiseLevelCheckBox", "Test Analog Noise Level", P::TestAnalogNoiseLevel, C::CheckedWhenOne, G::ProductTest, Panel::TestOption},
    {&F::downLoadFirmwareBeforeTestCheckBox, "downLoadFirmwareBeforeTestCheckBox", "DownLoad Firmware Before Test", P::DownLoadFirmwareBeforeTest, C::CheckedWhenOne, G::ProductTest, Panel::Firmware},
    {&F::soundCardAudioAvailableCheckBox, "soundCardAudioAvailableCheckBox", "Sound Card Audio Available", P::SoundCardAudioAvailable, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::hwAudioAvailableCheckBox, "hwAudioAvailableCheckBox", "USB/PCI bus audio available", P::UsbPciAudioAvailable, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::tunerAvailableCheckBox, "tunerAvailableCheckBox", "Tuner Available", P::TunerAvailable, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::dvbt1AvailableCheckBox, "dvbt1AvailableCheckBox", "DVBT1 Available", P::DvbtAvailable, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::dvbt2AvailableCheckBox, "dvbt2AvailableCheckBox", "DVBT2 Available", P::Dvbt2Available, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::atscAvailableCheckBox, "atscAvailableCheckBox", "ATSC Available", P::AtscAvailable, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::fmAvailableCheckBox, "fmAvailableCheckBox", "FM Available", P::FmAvailable, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::av1AvailableCheckBox, "av1AvailableCheckBox", "AV1 Available", P::Av1Available, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::svhs1AvailableCheckBox, "svhs1AvailableCheckBox", "SVHS1 Available", P::Svhs1Available, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::av2AvailableCheckBox, "av2AvailableCheckBox", "AV2 Available", P::Av2Available, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
    {&F::svhs2AvailableCheckBox, "svhs2AvailableCheckBox", "SVHS2 Available", P::Svhs2Available, C::CheckedWhenOne, G::ProductTest, Panel::HwOption},
};

// One button of a radio group with the number it stands for. A null button marks an unused slot at
// the end of the choices array.
struct RadioChoice {
    QRadioButton* TiniGenForm::*button;
    const char* name;
    const char* caption;
    // Must not be negative, because StoreTies takes a negative result as "write nothing". It is
    // stored and compared as decimal text.
    int value;
};

// On store the first checked button in list order gives the value; with none
// checked the setting keeps its value, or takes noneValue when there is one.
// On load a value that names no button checks the fallback button, or leaves
// the group as it is when there is none.
struct RadioGroupTie {
    QGroupBox* TiniGenForm::*box;
    const char* boxName;
    const char* caption;
    int32_t id;
    TieGroup group;
    Panel panel;
    // Room for six buttons; shorter lists leave the remaining slots zeroed, with a null button.
    // Fill the slots from the front without a gap, since BuildControls counts up to the first null
    // button and would not create those behind it.
    std::array<RadioChoice, 6> choices;
    // A position and not a setting value: in the IR Function group 2 means the third button, whose
    // value is 0. It must point at a filled slot, because LoadTies follows that button's pointer
    // without a test.
    int fallback;   // index into choices; -1: none
    // Written when no button is checked. IR Function and Mode Select use 0 here; the other groups
    // use -1 and leave the setting untouched.
    int noneValue;  // -1: keep the value
};

// The order within a group matters twice: it is the order of the buttons on screen, and the first
// match wins both on store and on load. Where two buttons share a value, the later one can be
// chosen and stored but is never the one a load checks.
const RadioGroupTie RadioGroupTies[] = {
    {&F::remoterGroupBox, "remoterGroupBox", "Remote Type", P::RemoteType, G::AppSetting, Panel::AppSetting,
     {{{&F::ir0RadioButton, "ir0RadioButton", "Type 0", 0},
       {&F::ir1RadioButton, "ir1RadioButton", "1", 1},
       {&F::ir2RadioButton, "ir2RadioButton", "2", 2},
       {&F::ir3RadioButton, "ir3RadioButton", "3", 3},
       {&F::ir4RadioButton, "ir4RadioButton", "4", 4},
       {&F::ir5RadioButton, "ir5RadioButton", "Type 5", 5}}},
     -1, -1},
    // "Capture Source" keeps 9, the value of "Tavik Reference Clock", so a
    // loaded 9 shows the Tavik clock.
    {&F::referenceClockGroupBox, "referenceClockGroupBox", "Reference Clock", P::RefClockSource, G::AppSetting,
     Panel::AppSetting,
     {{{&F::clkAudioRenderRadioButton, "clkAudioRenderRadioButton", "Audio Render", 8},
       {&F::clkDemuxFilterRadioButton, "clkDemuxFilterRadioButton", "Demux Filter", 7},
       {&F::clkTavikRadioButton, "clkTavikRadioButton", "Tavik Reference Clock", 9},
       {&F::clkCaptureRadioButton, "clkCaptureRadioButton", "Capture Source", 9},
       {&F::clkDsDefaultRadioButton, "clkDsDefaultRadioButton", "DirectShow Default", 6},
       {&F::clkNoRefClockRadioButton, "clkNoRefClockRadioButton", "No Ref Clock", 5}}},
     5, -1},
    {&F::audioSourceGroupBox, "audioSourceGroupBox", "Default Audio Source", P::AudioSourceSelection, G::AppSetting,
     Panel::AppSetting,
     {{{&F::audioSouceHwOnlyRadioButton, "audioSouceHwOnlyRadioButton", "Audio Souce USB/PCI Only", 2},
       {&F::audioSourceSoundCardOnlyRadioButton, "audioSourceSoundCardOnlyRadioButton", "Audio Source Sound Card Only", 1},
       {&F::audioSourceSelectHwRadioButton, "audioSourceSelectHwRadioButton", "Audio Source Select USB/PCI audio ", 4},
       {&F::audioSourceSelectSoundCardRadioButton, "audioSourceSelectSoundCardRadioButton", "Audio Source Select Sound Card", 3}}},
     -1, -1},
    {&F::videoRenderGroupBox, "videoRenderGroupBox", "Video Render Option", P::ParamID_VMR_TYPE, G::AppSetting,
     Panel::AppSetting,
     {{{&F::noVmrRadioButton, "noVmrRadioButton", "No VMR", 61},
       {&F::vmr7WindowedRadioButton, "vmr7WindowedRadioButton", "VMR 7 Windowed", 71},
       {&F::vmr7WindowlessRadioButton, "vmr7WindowlessRadioButton", "VMR7 Windowless", 70},
       {&F::vmr9WindowedRadioButton, "vmr9WindowedRadioButton", "VMR9 Windowed", 91},
       {&F::vmr9WindowlessRadioButton, "vmr9WindowlessRadioButton", "VMR9 Windowless", 90}}},
     -1, -1},
    {&F::tdPushGroupBox, "tdPushGroupBox", "TD Push Param", P::tdPushFilterBufControlType, G::AppSetting,
     Panel::AppSetting,
     {{{&F::tdPushPostDsMsgRadioButton, "tdPushPostDsMsgRadioButton", "Post Ds Msg", 1},
       {&F::tdPushAutoPauseRadioButton, "tdPushAutoPauseRadioButton", "TD Auto Pause", 2}}},
     0, -1},
    {&F::tdPullGroupBox, "tdPullGroupBox", "TD Pull Param", P::tdPullFilterBufControlType, G::AppSetting,
     Panel::AppSetting,
     {{{&F::tdPullPostMsgRadioButton, "tdPullPostMsgRadioButton", "Post Ds Msg", 1},
       {&F::tdPullAutoPauseRadioButton, "tdPullAutoPauseRadioButton", "TD Auto Pause", 2}}},
     0, -1},
    {&F::irFunctionGroupBox, "irFunctionGroupBox", "IR Function", P::RemoteReceiverIC, G::AppSetting,
     Panel::AppSetting,
     {{{&F::irNecRadioButton, "irNecRadioButton", "NEC", 1},
       {&F::irRc5RadioButton, "irRc5RadioButton", "RC5", 2},
       {&F::irNotExistRadioButton, "irNotExistRadioButton", "Disable (By Rmt IR)", 0}}},
     2, 0},
    {&F::modeSelectGroupBox, "modeSelectGroupBox", "Mode Select", P::EpromWriteMode, G::ProductTest,
     Panel::TestProgram,
     {{{&F::testModeRadioButton, "testModeRadioButton", "Test Mode", 1},
       {&F::qcModeRadioButton, "qcModeRadioButton", "QC Mode", 0}}},
     1, 0},
};

// An entry of a fixed list. The text is only shown; the code is what goes into the setting, so
// texts can be reworded or entries reordered without changing the meaning of stored values.
struct CodedItem {
    const char* text;
    int code;
};

// The first entry doubles as the default, since LoadAppSettingTab selects index 0 when the stored
// code is not found. The codes must stay distinct: looking one up gives the first match, so a
// repeated code would bring back the wrong company.
const CodedItem CompanyItems[] = {
    {"Default(Tavik)", 2}, {"ZVQ", 13},      {"ZU_Marka", 1}, {"Gravlin", 3},   {"TKR47 Russia", 7},
    {"Solvane", 5},        {"Vessko", 9},    {"Ruvon", 11},   {"Quorvell", 14}, {"Fentry", 15},
    {"Oblo", 16},          {"Sefami", 17},   {"Tarvon", 18},
};

// Shared by the DVBT and the ATSC channel type lists, so a change here affects both settings.
const CodedItem ChannelTypeItems[] = {{"Continue Ch", 9995}, {"Major Sub Ch", 9999}};

}  // namespace

namespace {

// A group box has this width only while it is being filled; PlaceGroupBoxes then shrinks it to its
// contents.
constexpr int FormWidthLimit = 1280;  // the widest a group box may grow

// Turns a stored value into a check state. The empty value and "abc" both give checked under
// CheckedUnlessZero and CheckedWhenNumberNotZeroOrWord, and unchecked under CheckedWhenOne and
// CheckedWhenNumberNotZero. The second value counts only for CheckedWhenEitherIsOne and is ignored
// by the other rules.
bool IsCheckedByValue(CheckRule rule, const AnsiString& value, const AnsiString& secondValue)
{
    switch (rule) {
    case CheckRule::CheckedUnlessZero:
        // A comparison of text, not of numbers: "00" is not "0" and so checks the box, while the
        // two number rules would read it as zero.
        return value != "0";
    case CheckRule::CheckedWhenOne:
        return value == "1";
    case CheckRule::CheckedWhenNumberNotZero:
        return StrToIntDef(value, 0) != 0;
    case CheckRule::CheckedWhenNumberNotZeroOrWord:
        // The default of 1 is what sets this rule apart from the one above: text that is no number
        // becomes 1 and checks the box instead of clearing it.
        return StrToIntDef(value, 1) != 0;
    case CheckRule::CheckedWhenEitherIsOne:
        return value == "1" || secondValue == "1";
    }
    // Reached only when rule holds none of the listed values. The switch has no default, so a
    // compiler can warn when a new rule is added without a case.
    return false;
}

// Gives the text as UTF-8, which matches the QString::fromStdString used on load, so characters
// outside ASCII survive storing and loading. Nothing is trimmed.
AnsiString TextOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// The code of the selected item as decimal text; empty when none is selected.
AnsiString SelectedCode(const QComboBox* list)
{
    // Without this test a list with no selection would yield "0", because an invalid QVariant
    // converts to 0, and callers could not tell that from a real code. They test for the empty
    // result to leave the setting alone.
    if (list->currentIndex() < 0) {
        return {};
    }
    return IntToStr(list->currentData().toInt());
}

// Selects the item whose data equals code. If there is none it takes indexWhenNone, and a negative
// indexWhenNone keeps the present selection. The items must carry their code as an int, as
// FillFixedLists adds them.
void SelectCode(QComboBox* list, int code, int indexWhenNone)
{
    const int index = list->findData(code);
    if (index >= 0) {
        list->setCurrentIndex(index);
    } else if (indexWhenNone >= 0) {
        list->setCurrentIndex(indexWhenNone);
    }
}

}  // namespace

namespace {

// The group boxes that hold tied controls, in the order they are placed on their tabs. Each is made
// as large as it may grow, filled, then sized to its controls.
struct GroupBoxPlace {
    // Filled by the first loop of BuildControls. Until then PanelWidget has no usable box to
    // return for this panel.
    QGroupBox* TiniGenForm::*box;
    const char* name;
    const char* title;
    // The tab that becomes the parent of the box. It must exist before BuildControls runs.
    QWidget* TiniGenForm::*sheet;
    Panel panel;
    // The height during filling only, like FormWidthLimit for the width. The final height comes
    // from the controls inside.
    int maxHeight;
};

// This table is used three times: to create the boxes, to find the widget of a panel, and to place
// the finished boxes. Boxes on the same tab are placed in row order, so on the test program tab
// WDH957 comes before Firmware, Test Option and HW Option.
const GroupBoxPlace GroupBoxPlaces[] = {
    {&F::formCaptionGroupBox, "formCaptionGroupBox", "Form Caption Edit", &F::optionTabSheet, Panel::FormCaptions, 420},
    {&F::qInstallToolsGroupBox, "qInstallToolsGroupBox", "qInstallTools Restart Option", &F::optionTabSheet,
     Panel::RestartOptions, 420},
    {&F::installShieldDataGroupBox, "installShieldDataGroupBox", "InstallShield Initial Data", &F::shortCutTabSheet,
     Panel::InstallShieldData, 430},
    {&F::wdh957GroupBox, "wdh957GroupBox", "WDH957", &F::testProgramTabSheet, Panel::Wdh957, 300},
    {&F::firmwareGroupBox, "firmwareGroupBox", "Firmware", &F::testProgramTabSheet, Panel::Firmware, 300},
    {&F::testOptionGroupBox, "testOptionGroupBox", "Test Option", &F::testProgramTabSheet, Panel::TestOption, 330},
    {&F::hwOptionGroupBox, "hwOptionGroupBox", "HW Option", &F::testProgramTabSheet, Panel::HwOption, 300},
};

}  // namespace

// Finds the widget that a tie's controls are created in. Group boxes are looked up first, then
// panels that are a whole tab or a box made elsewhere. The result is the form member's current
// value, so for a group box it is usable only after BuildControls has created the boxes.
QWidget* TiniGenForm::PanelWidget(Panel panel) const
{
    for (const GroupBoxPlace& place : GroupBoxPlaces) {
        if (place.panel == panel) {
            return this->*place.box;
        }
    }
    switch (panel) {
    case Panel::AppSetting: return appSettingTabSheet;
    case Panel::TestProgram: return testProgramTabSheet;
    case Panel::SettingInformation: return settingInfoGroupBox;
    case Panel::InfData: return infDataTabSheet;
    default: return nullptr;  // the Ap Install rows are laid out by their tab
    }
}

// Creates the tied controls in a fixed order: the empty boxes first, since the ties need them as
// parents, then edits, check boxes and radio groups, and at the end the sizing of the boxes. The
// tab sheets and settingInfoGroupBox must already exist. Run it once per form; a second run would
// create another set of widgets and redirect the form's pointers to it.
void TiniGenForm::BuildControls()
{
    for (const GroupBoxPlace& place : GroupBoxPlaces) {
        // The sheet is the Qt parent and deletes the box together with itself. The same holds for
        // the controls created below with a panel or group as parent, so the form's pointers do
        // not own them.
        auto* box = new QGroupBox(place.title, this->*place.sheet);
        box->setObjectName(place.name);
        box->setGeometry(0, 0, FormWidthLimit, place.maxHeight);
        this->*place.box = box;
    }
    for (const TextTie& tie : TextTies) {
        QWidget* panel = PanelWidget(tie.panel);
        // True for the Ap Install rows, whose edits are created by their own tab. Without the skip
        // they would be built without a parent and would overwrite that tab's pointers.
        if (panel == nullptr) {
            continue;
        }
        this->*tie.control = MakeCaptionedControl<QLineEdit>(panel, tie.name, tie.label, NextPlace(panel, 24), 21);
    }
    for (const CheckTie& tie : CheckTies) {
        QWidget* panel = PanelWidget(tie.panel);
        // Reserves 22 pixels for a box 20 high, which leaves a gap of 2 to the next control.
        const QPoint place = NextPlace(panel, 22);
        auto* box = new QCheckBox(tie.caption, panel);
        box->setObjectName(tie.name);
        box->setGeometry(place.x(), place.y(), 400, 20);
        this->*tie.control = box;
    }
    for (const RadioGroupTie& tie : RadioGroupTies) {
        QWidget* panel = PanelWidget(tie.panel);
        int count = 0;
        // The size test comes first, so a group that uses all six slots stops at the end of the
        // array instead of reading beyond it.
        while (count < static_cast<int>(tie.choices.size()) && tie.choices[count].button != nullptr) {
            ++count;
        }
        // The height follows from the number of buttons. With five buttons the group is 20 + 5 *
        // 20 = 120 high and 124 are reserved; the last button starts at 18 + 4 * 20 = 98 and ends
        // at 116, inside the frame.
        const QPoint place = NextPlace(panel, 24 + count * 20);
        auto* group = new QGroupBox(tie.caption, panel);
        group->setObjectName(tie.boxName);
        group->setGeometry(place.x(), place.y(), 400, 20 + count * 20);
        this->*tie.box = group;
        for (int i = 0; i < count; ++i) {
            // The group box has to be the parent: Qt makes radio buttons with the same parent
            // exclude one another. With the panel as parent, the groups on one tab would act as a
            // single group and checking a button in one would clear the others.
            auto* button = new QRadioButton(tie.choices[i].caption, group);
            button->setObjectName(tie.choices[i].name);
            button->setGeometry(10, 18 + i * 20, 380, 18);
            this->*tie.choices[i].button = button;
        }
    }
    // Must come after the three loops, because the size of a box is taken from its children. Mode
    // Select, which sits directly on the test program tab, has been given its place by now, ahead
    // of the group boxes of that tab.
    PlaceGroupBoxes();
}

// Shrinks each box to its contents and moves it from its temporary position at 0, 0 to the next
// free place on its tab. The children keep their positions relative to the box, so they need no
// second layout.
void TiniGenForm::PlaceGroupBoxes()
{
    for (const GroupBoxPlace& place : GroupBoxPlaces) {
        QGroupBox* box = this->*place.box;
        const QRect used = box->childrenRect();
        // QRect::right and bottom name the last pixel inside, one less than left plus width. A
        // child at x 10 with width 400 has right 409, so the box becomes 420 wide and keeps a
        // margin of 10; the bottom margin is 8 in the same way.
        const QSize size(used.right() + 11, used.bottom() + 9);
        // The place is asked for with the final size, which is why it cannot be fixed before
        // filling. The additional 6 pixels separate the box from the one below it.
        const QPoint at = NextPlace(this->*place.sheet, size.height() + 6, size.width());
        box->setGeometry(QRect(at, size));
    }
}

// Copies the state of the controls into installView_, which must be set, as must the controls. The
// value 1000 stands for a dummy driver install and is what LoadControls looks for; otherwise the
// hardware id of setting is stored. setting is used only in that second case.
void TiniGenForm::StoreControls(HwSettingIO* setting)
{
    installView_->SetString(ParamId::InstallDriver, dummyDrvInstallCheckBox->isChecked()
                                                        ? AnsiString("1000")
                                                        : IntToStr(setting->GetHardwareId()));
    StoreAppSettingTab();
    StoreInstallTabs();
    StoreProductTestTabs();
}

namespace {

// Writes one group of ties from the controls to the view. Each tied check box of the group is
// written, even if the user never touched it, so a loaded "2" or an empty value is replaced by "1"
// or "0". Only a radio group without a checked button can leave its setting as it was.
void StoreTies(TiniGenForm& form, ApDrvInstall_HwSetting& view, TieGroup group)
{
    for (const TextTie& tie : TextTies) {
        if (tie.group != group) {
            continue;
        }
        const AnsiString text = TextOf(form.*tie.control);
        // Under Number3000 "2500" stays "2500", while an empty edit or "abc" is stored as "3000".
        // The edit itself is not corrected.
        view.SetString(tie.id, tie.rule == TextRule::Number3000 ? IntToStr(StrToIntDef(text, 3000)) : text);
    }
    for (const CheckTie& tie : CheckTies) {
        if (tie.group != group) {
            continue;
        }
        const char* value = (form.*tie.control)->isChecked() ? "1" : "0";
        view.SetString(tie.id, value);
        // Keeps the paired settings equal after a store, even if they were loaded with different
        // values.
        if (tie.secondId != 0) {
            view.SetString(tie.secondId, value);
        }
    }
    for (const RadioGroupTie& tie : RadioGroupTies) {
        if (tie.group != group) {
            continue;
        }
        // Starts from the value for "nothing checked", which stands unless the loop finds a
        // checked button.
        int value = tie.noneValue;
        for (const RadioChoice& choice : tie.choices) {
            // The null test comes first because short groups have unused slots at the end of the
            // array, and following a null pointer to member is undefined.
            if (choice.button != nullptr && (form.*choice.button)->isChecked()) {
                value = choice.value;
                break;
            }
        }
        // Here -1 means that no button is checked and the group has no value for that case, so the
        // earlier setting survives.
        if (value >= 0) {
            view.SetString(tie.id, IntToStr(value));
        }
    }
}

// The counterpart of StoreTies: sets the controls of one group from the view and changes nothing
// in the view. A default shown here, such as a fallback button, reaches the setting only with the
// next store.
void LoadTies(TiniGenForm& form, const ApDrvInstall_HwSetting& view, TieGroup group)
{
    for (const TextTie& tie : TextTies) {
        if (tie.group == group) {
            (form.*tie.control)->setText(QString::fromStdString(view.GetString(tie.id)));
        }
    }
    for (const CheckTie& tie : CheckTies) {
        if (tie.group == group) {
            const AnsiString second = tie.secondId != 0 ? view.GetString(tie.secondId) : AnsiString();
            (form.*tie.control)->setChecked(IsCheckedByValue(tie.rule, view.GetString(tie.id), second));
        }
    }
    for (const RadioGroupTie& tie : RadioGroupTies) {
        if (tie.group != group) {
            continue;
        }
        const AnsiString value = view.GetString(tie.id);
        // The fallback is chosen in advance and replaced on a match. For IR Function a stored "7"
        // matches no button, so index 2 is checked, and the next store writes that button's value,
        // 0.
        const RadioChoice* chosen = tie.fallback >= 0 ? &tie.choices[tie.fallback] : nullptr;
        for (const RadioChoice& choice : tie.choices) {
            // Compares text, so "01" does not match the button with value 1 and is handled like an
            // unknown value.
            if (choice.button != nullptr && value == IntToStr(choice.value)) {
                chosen = &choice;
                break;
            }
        }
        // Null when nothing matches and the group has no fallback; the present choice then stays.
        // Otherwise checking one button is enough, as Qt clears its siblings.
        if (chosen != nullptr) {
            (form.*chosen->button)->setChecked(true);
        }
    }
}

}  // namespace

// Stores the application setting tab and also updates which remote type buttons can be used. The
// ties go first and do not look at whether a control is enabled.
void TiniGenForm::StoreAppSettingTab()
{
    StoreTies(*this, *installView_, TieGroup::AppSetting);
    // The remote types mean something only with an IR receiver.
    const bool receiver = irNecRadioButton->isChecked() || irRc5RadioButton->isChecked();
    for (QRadioButton* button :
         {ir0RadioButton, ir1RadioButton, ir2RadioButton, ir3RadioButton, ir4RadioButton, ir5RadioButton}) {
        // Disabling a button does not clear it. The chosen remote type therefore stays checked, is
        // stored as before, and is there again when a receiver is selected.
        button->setEnabled(receiver);
    }
    StoreEmpiaOption();
    const AnsiString company = SelectedCode(companyComboBox);
    // With no company selected the stored one is kept, rather than being overwritten with an empty
    // value.
    if (!company.empty()) {
        installView_->SetString(ParamId::OemCompany, company);
    }
}

// The ties are written after the INF data tab, so if both write the same setting, the value of the
// tied control is the one that remains.
void TiniGenForm::StoreInstallTabs()
{
    StoreInfDataTab();
    StoreTies(*this, *installView_, TieGroup::Install);
}

// Stores the test tabs: first the ties, then the lists that the tables do not cover, because their
// value comes from a key or an item code rather than from text or a check.
void TiniGenForm::StoreProductTestTabs()
{
    StoreTies(*this, *installView_, TieGroup::ProductTest);
    StoreProductLists();
    // The position in the combo box is used directly as the position in tunerModuleList_, so both
    // must hold the same modules in the same order. Sorting or filtering just one of them would
    // store the wrong key.
    const int tunerIndex = m_tunerModuleComboBox->currentIndex();
    // Unlike the channel types below, a missing selection is written, as -1, and replaces the
    // earlier module.
    installView_->SetString(ParamId::TunerModal,
                            IntToStr(tunerIndex >= 0 ? tunerModuleList_.GetKeyAt(tunerIndex) : -1));
    for (auto [list, id] : {std::pair{dvbtChTypeComboBox, ParamId::DvbtChType},
                            std::pair{atscChTypeComboBox, ParamId::AtscChType}}) {
        const AnsiString code = SelectedCode(list);
        // No selection leaves the channel type setting unchanged.
        if (!code.empty()) {
            installView_->SetString(id, code);
        }
    }
}

// Sets the controls from installView_ alone; the parameter is unnamed because nothing here needs
// it. The lists must be filled beforehand, since an entry that is not there cannot be selected.
void TiniGenForm::LoadControls(HwSettingIO*)
{
    // The default of 0 differs from 1000 and from 7591, so without a usable number the dummy
    // install box is cleared and the audio source group stays enabled.
    const int installDriver = installView_->GetInt(ParamId::InstallDriver, 0);
    dummyDrvInstallCheckBox->setChecked(installDriver == 1000);
    // This only blocks input. The group's buttons are still loaded and stored through their tie
    // while it is disabled.
    audioSourceGroupBox->setEnabled(installDriver != 7591);
    LoadEmpiaOption();
    LoadProductTestTabs();
    LoadInstallTabs();
    LoadAppSettingTab();
}

// Loads the test tabs in the order in which StoreProductTestTabs writes them. The three lists at
// the end keep their present selection when the stored value matches no entry.
void TiniGenForm::LoadProductTestTabs()
{
    LoadTies(*this, *installView_, TieGroup::ProductTest);
    LoadProductLists();
    // 3028 is looked up only when the setting yields no number. A stored -1 is a number, so it is
    // searched for as it is and does not lead to the default module.
    const int tunerIndex = tunerModuleList_.IndexOfKey(installView_->GetInt(ParamId::TunerModal, 3028));
    if (tunerIndex >= 0) {
        m_tunerModuleComboBox->setCurrentIndex(tunerIndex);
    }
    for (auto [list, id] : {std::pair{dvbtChTypeComboBox, ParamId::DvbtChType},
                            std::pair{atscChTypeComboBox, ParamId::AtscChType}}) {
        const AnsiString value = installView_->GetString(id);
        // Goes through the whole list without stopping, so with equal codes the last one would be
        // selected. The two codes in ChannelTypeItems differ, so at most one item matches. An
        // empty or unknown value selects nothing new.
        for (int i = 0; i < list->count(); ++i) {
            if (IntToStr(list->itemData(i).toInt()) == value) {
                list->setCurrentIndex(i);
            }
        }
    }
}

// Loads the install tabs and then refreshes the two id labels. The labels take their text from the
// view and not from the controls, so a box ticked since the last store does not show in them.
void TiniGenForm::LoadInstallTabs()
{
    LoadTies(*this, *installView_, TieGroup::Install);
    LoadInfDataTab();
    installDriverIDLabel->setText(QString::fromStdString("Install Hardwar ID: " + installView_->GetProductName()));
    InstallDriverIDText->setText(
        QString::fromStdString("qInstallTools   ID: " + installView_->GetString(ParamId::InstallDriver)));
}

// For the company list, index 0 is also used when the stored number is in no entry: a stored 4
// selects the first company, and the next store writes that company's code, 2.
void TiniGenForm::LoadAppSettingTab()
{
    LoadTies(*this, *installView_, TieGroup::AppSetting);
    LoadCodecPrograms();
    // A value that is not a number selects the first company.
    SelectCode(companyComboBox, installView_->GetInt(ParamId::OemCompany, -1), 0);
}

// Must run before the first load and only once, as addItem appends and a second run would double
// the entries. Qt makes the first item added to an empty list current, so storing without a load
// writes company code 2 and channel type 9995.
void TiniGenForm::FillFixedLists()
{
    for (const CodedItem& item : CompanyItems) {
        // The code goes in as item data of type int, the form in which SelectCode searches for it
        // and SelectedCode reads it back.
        companyComboBox->addItem(item.text, item.code);
    }
    for (QComboBox* list : {dvbtChTypeComboBox, atscChTypeComboBox}) {
        for (const CodedItem& item : ChannelTypeItems) {
            list->addItem(item.text, item.code);
        }
    }
}
