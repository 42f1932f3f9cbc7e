/*
 * Declares a dialog that edits one working setting, held by installView_, through plain widget
 * pointers. Database settings and INI files enter through ShowSetting, which fills the view and
 * then the controls; button handlers store the controls back before they generate, add or return
 * the setting. The decoder tab keeps its selection in decoderView_, so loading and storing it are
 * separate steps beside LoadControls and StoreControls. Shared by the handlers are
 * currentProduct_, which says whose settings are listed, and the stream and node pointers, which
 * tell what the decoder lists show.
 */
#pragma once
// The hidden settings-file generator: edits one product setting on eight
// tabs, keeps the settings database from which settings are picked, added
// and deleted, and writes driver-install INI files. Generating files and
// handing the setting back need a login.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QDialog>
#include <QPoint>

#include "ApDrvInstall_HwSetting.h"
#include "SettingString.h"
#include "StreamFilterList.h"
#include "TavikDbFile.h"

// The widget types are declared here and used through pointers, so including this header does not
// pull in their Qt headers.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QWidget;
// OpenDialog1 holds this type in a unique_ptr, which needs the full type where the form is
// destroyed. The destructor is therefore defined in a source file that includes the dialog's
// header.
class TOpenDialog;

// The containers the tied controls are placed in.
enum class Panel {
    FormCaptions,
    RestartOptions,
    InstallShieldData,
    AppSetting,
    TestProgram,
    Wdh957,
    TestOption,
    Firmware,
    HwOption,
    SettingInformation,
    InfData,
    ApRows,  // placed in the rows of the "Ap Install" tab
};

// The constructor leaves the form ready to show. Widgets belong to their Qt parents and are not
// deleted by the class, while the views, the database and the file dialog are held by unique_ptr.
// The handlers take a sender but are ordinary methods, connected through lambdas and also called
// directly by one another.
class TiniGenForm : public QDialog {
    Q_OBJECT

public:
    // Works on its own copy of the setting.
    TiniGenForm(HwSettingIO* setting, QWidget* owner);
    // Runs FormDestroy, so the views and the database are gone before the base class deletes the
    // widgets.
    ~TiniGenForm() override;

    // True after the OK button and an accepted login. Exit leaves it false, and so does generating
    // files, which does not close the form.
    bool IsOkPressed() const;
    // Valid until the form is deleted.
    HwSettingIO* GetHwSettingIO();

    // Called once, at the end of the constructor, when the widgets and both views exist. A second
    // call would add the tuner names and the product buttons again.
    void FormCreate(QObject* sender);
    // Releases the views and the database. Methods that use them, GetHwSettingIO among them, must
    // not be called afterwards.
    void FormDestroy(QObject* sender);
    // Needs a radio button with the product number in its "Tag" property as the sender; an object
    // that is no radio button is ignored.
    void product_RadioButtonClick(QObject* sender);
    // Shows the setting named by the combo box. It works on the current text and not on the list
    // index, so it also runs while a name is being typed.
    void hwSettingTypeComboBoxChange(QObject* sender);
    // Changes the database object; the file is written by saveDbToFileButtonClick, which calls
    // Save.
    void addNewSettingButtonClick(QObject* sender);
    void deleteSettingButtonClick(QObject* sender);
    void saveDbToFileButtonClick(QObject* sender);
    void readFromIniButtonClick(QObject* sender);
    // Generates from what the form shows at that moment, so earlier storing is not needed. The
    // form stays open.
    void genIniFileButtonClick(QObject* sender);
    // Gives the working setting the name in newSettingNameEdit, stores the form in it and closes
    // the dialog as accepted.
    void okButtonClick(QObject* sender);
    void ExitButtonClick(QObject* sender);
    // Updates the shown install driver id: 1000 with the tick, the hardware id of the working
    // setting without it.
    void dummyDrvInstallCheckBoxClick(QObject* sender);
    void xn836EpromComboBoxChange(QObject* sender);
    // To be called after a setting was shown or applied, as the callers of ShowSetting do. It
    // returns the tab to the program stream whatever type was checked before.
    void RefreshDecoderLists();
    // Part of ShowSetting. It reads the settings but can also write one: a splitter that is not
    // found is replaced by the selected one.
    void LoadDecoderChoice();
    // Does nothing without a selected node or for a stream kind that has no settings, so the
    // settings then keep the earlier choice.
    void StoreDecoderChoice();
    void programRadioButtonClick(QObject* sender);
    void mpeg4AsfRadioButtonClick(QObject* sender);
    void transportRadioButtonClick(QObject* sender);
    void mpeg1RadioButtonClick(QObject* sender);
    void splitterListBoxClick(QObject* sender);
    void videoListBoxClick(QObject* sender);
    void audioListBoxClick(QObject* sender);
    // "..." of an INF slot: the INF file from the file dialog.
    void FindInf(int osCode, int slot);
    // "FindVidPid.." of an INF slot: the hardware string from the INF hardware-id dialog.
    void FindVidPid(int osCode, int slot);
    // The driver folder of the version from an INF file picked in it.
    void PickDriverFolder(int osCode);
    void PickCodecProgram(int osCode);
    // The "Inst" and "UnInst" buttons of the "Ap Install" rows.
    void apButtonClick(QObject* sender);
    void apUnButtonClick(QObject* sender);
    void SetOsDriverFolder(int osCode, const AnsiString& folder);
    void FillEmptyDriverFolders(const AnsiString& folder);
    void FillEmptyInfNames(int slot, const AnsiString& name);
    void FillInfNameIfEmpty(int osCode, int slot, const AnsiString& name);
    // The install-method radio buttons write the version's method at once.
    void SetInstallMethodOf(int osCode, int method);
    QLineEdit* GetInfNameEdit(int osCode, int slot);
    QLineEdit* GetHwStringEdit(int osCode, int slot);
    // Accepts null, which reloads the controls from the working setting. RefreshDecoderLists has
    // to follow, because this changes the decoder selection without refilling the lists.
    void ShowSetting(HwSettingIO* setting);
    // The work of "Read From Ini File" on the chosen file (a machine path):
    // a per-product settings INI or a file of setting sections.
    void ReadFromIniFile(const AnsiString& path);

    // Takes over the controls, but the decoder selection lies in decoderView_, so the handlers
    // call its StoreToSetting right after this.
    void StoreControls(HwSettingIO* setting);
    void StoreAppSettingTab();
    void StoreInstallTabs();
    void StoreProductTestTabs();
    // The last step of ShowSetting, run on the working setting after the view has been reloaded
    // and the decoder choice read.
    void LoadControls(HwSettingIO* setting);
    void LoadProductTestTabs();
    void LoadInstallTabs();
    void LoadAppSettingTab();

    // Wider than the window, so it sits in a scroll area. This and the following widget pointers
    // have no initial value and are valid once the constructor has built the widgets.
    QTabWidget* installPageControl;
    QWidget* optionTabSheet;
    QWidget* shortCutTabSheet;
    QWidget* appSettingTabSheet;
    QWidget* ProductTabSheet;
    QWidget* avDecoderTabSheet;
    QWidget* testProgramTabSheet;
    QWidget* infDataTabSheet;
    QWidget* apInstallTabSheet;
    // The three closing buttons belong to the dialog itself, below the scroll area, and stay in
    // sight whichever tab is open or scrolled.
    QPushButton* genIniFileButton;
    QPushButton* ExitButton;
    QPushButton* okButton;
    // Every file picker of the form.
    std::unique_ptr<TOpenDialog> OpenDialog1;

    // qInstallTools Option
    QGroupBox* formCaptionGroupBox;
    QLineEdit* mainFormCaptionEdit;
    QLineEdit* groupBoxCaptionEdit;
    QLineEdit* installButtonEdit;
    QLineEdit* cmdLineParamEdit;
    QLineEdit* uninstallButtonEdit;
    QLineEdit* exitButtonEdit;
    QLineEdit* installCompleteMsgEdit;
    QLineEdit* unInstallCompleteMsgEdit;
    QLineEdit* restartPcEdit;
    QLineEdit* okButtonEdit;
    QLineEdit* restartButtonEdit;
    QLineEdit* cancelButtonEdit;
    QLineEdit* connectHwMsgEdit;
    QLineEdit* unConnectHwMsgEdit;
    QLineEdit* osVersionNeededEdit;
    QGroupBox* qInstallToolsGroupBox;
    QCheckBox* qUnInstall_RestartCheckBox;
    QCheckBox* qInstall_RestartCheckBox;
    QCheckBox* showRestartPcCheckBox;
    QCheckBox* showInstCompleteMsgCheckBox;
    QCheckBox* silentMsgDPinstCheckBox;
    QCheckBox* DPinstNoItemInProgramAndFeatureCheckBox;

    // InstallShield ShortCut
    QGroupBox* installShieldDataGroupBox;
    QLineEdit* ProductNameEdit;
    QLineEdit* SetupTitleEdit;
    QLineEdit* CompanyNameEdit;
    QLineEdit* FMApFeatureNameEdit;
    QLineEdit* RmtIrFeatureNameEdit;
    QLineEdit* ApplicationFeatureNameEdit;
    QLineEdit* TestProgramFeatureNameEdit;
    QLineEdit* WDMFeatureNameEdit;
    QLineEdit* ShortCutFoldNameEdit;
    QLineEdit* ShortCutFM_RadioApNameEdit;
    QLineEdit* ShortCutRmtIR_ApNameEdit;
    QLineEdit* ShortCutTvScheduleEdit;
    QLineEdit* ShortCutPlayerNameEdit;
    QLineEdit* ShortCutTavikTestProgramNameEdit;
    QLineEdit* ShortCutHelpNameEdit;
    QCheckBox* InstallDvdEncoderCheckBox;
    QCheckBox* InstallTavikTestProgramCheckBox;
    QCheckBox* Install_FM_AP_CheckBox;
    QCheckBox* InstallRmtIrCheckBox;
    QCheckBox* installShieldXpRestartCheckBox;
    QCheckBox* installShieldVistaRestartCheckBox;
    QCheckBox* installShield2kRestartCheckBox;
    QCheckBox* installShield98meRestartCheckBox;
    QLabel* installDriverIDLabel;
    // Shows the id that goes with the dummy install tick. The text is written when that box is
    // toggled, not by ShowSetting directly.
    QLabel* InstallDriverIDText;

    // App Setting Ini
    QCheckBox* EnableUiSelectCheckBox;
    QCheckBox* ShowAdvButtonCheckBox;
    QCheckBox* AutoRecordFileNameCheckBox;
    QCheckBox* AutoPlayCheckBox;
    QCheckBox* EnableTimeShiftCheckBox;
    QCheckBox* TimeShiftOnOff_DefaultCheckBox;
    QCheckBox* rawDataUseDemuxCheckBox;
    QCheckBox* noTimeShiftWhenRecordingCheckBox;
    QCheckBox* MacroVisionCheckBox;
    QCheckBox* scanChLiveViewCheckBox;
    QCheckBox* scanChOkCheckBox;
    QCheckBox* useTvFreqFileCheckBox;
    QLineEdit* tunerBCSHEdit;
    QLineEdit* avBCSHEdit;
    QLineEdit* svhsBCSHEdit;
    QCheckBox* tunerColorSysSelectCheckBox;
    QCheckBox* avColorSysSelectCheckBox;
    QCheckBox* svhsColorSysSelectCheckBox;
    QCheckBox* recordOnlySaveTsCheckBox;
    QGroupBox* remoterGroupBox;
    QRadioButton* ir0RadioButton;
    QRadioButton* ir1RadioButton;
    QRadioButton* ir2RadioButton;
    QRadioButton* ir3RadioButton;
    QRadioButton* ir4RadioButton;
    QRadioButton* ir5RadioButton;
    QGroupBox* referenceClockGroupBox;
    QRadioButton* clkAudioRenderRadioButton;
    QRadioButton* clkDemuxFilterRadioButton;
    QRadioButton* clkTavikRadioButton;
    QRadioButton* clkCaptureRadioButton;
    QRadioButton* clkDsDefaultRadioButton;
    QRadioButton* clkNoRefClockRadioButton;
    QGroupBox* audioSourceGroupBox;
    QRadioButton* audioSouceHwOnlyRadioButton;
    QRadioButton* audioSourceSoundCardOnlyRadioButton;
    QRadioButton* audioSourceSelectHwRadioButton;
    QRadioButton* audioSourceSelectSoundCardRadioButton;
    QGroupBox* videoRenderGroupBox;
    QRadioButton* noVmrRadioButton;
    QRadioButton* vmr7WindowedRadioButton;
    QRadioButton* vmr7WindowlessRadioButton;
    QRadioButton* vmr9WindowedRadioButton;
    QRadioButton* vmr9WindowlessRadioButton;
    QGroupBox* tdPushGroupBox;
    QRadioButton* tdPushPostDsMsgRadioButton;
    QRadioButton* tdPushAutoPauseRadioButton;
    QGroupBox* tdPullGroupBox;
    QRadioButton* tdPullPostMsgRadioButton;
    QRadioButton* tdPullAutoPauseRadioButton;
    QGroupBox* irFunctionGroupBox;
    QRadioButton* irNecRadioButton;
    QRadioButton* irRc5RadioButton;
    QRadioButton* irNotExistRadioButton;

    // AV Decoder
    QGroupBox* GroupBox4;
    // The four stream buttons share GroupBox4 as their parent, so Qt keeps at most one checked.
    // Checking one sets shownStreamSet_ and stores that set's selection.
    QRadioButton* transportRadioButton;
    QRadioButton* programRadioButton;
    QRadioButton* mpeg1RadioButton;
    QRadioButton* mpeg4AsfRadioButton;
    // Row i is filled from GetAt(i) of the stream set, and a click passes the row number back as
    // the index. Sorting or filtering the list would break that link.
    QListWidget* splitterListBox;
    // Shows the video decoders of one splitter node in the node's order, each row with its CLSID
    // text as user data. The audio list below works in the same way.
    QListWidget* videoListBox;
    QListWidget* audioListBox;

    // Test Program
    QGroupBox* wdh957GroupBox;
    QGroupBox* testOptionGroupBox;
    QGroupBox* firmwareGroupBox;
    QGroupBox* hwOptionGroupBox;
    QCheckBox* showFanSpeedCheckBox;
    QCheckBox* showTunerI2cCheckBox;
    QLineEdit* videoTestWaitTimeEdit;
    QCheckBox* checkVsyncCheckBox;
    QCheckBox* testLR_SoundCheckBox;
    QLineEdit* airCatvTestChEdit;
    QLineEdit* dvbtTestChEdit;
    QCheckBox* stopTestIfError_CheckBox;
    QCheckBox* saveMpTestResult_CheckBox;
    QCheckBox* testEpromCheckBox;
    QCheckBox* testMainChipsCheckBox;
    QCheckBox* testAnalogNoiseLevelCheckBox;
    QLineEdit* testAnalogSignalLevelEdit;
    QCheckBox* downLoadFirmwareBeforeTestCheckBox;
    QLineEdit* usbSeriesNoEdit;
    QCheckBox* soundCardAudioAvailableCheckBox;
    QCheckBox* hwAudioAvailableCheckBox;
    QCheckBox* tunerAvailableCheckBox;
    QCheckBox* dvbt1AvailableCheckBox;
    QCheckBox* dvbt2AvailableCheckBox;
    QCheckBox* atscAvailableCheckBox;
    QCheckBox* fmAvailableCheckBox;
    QCheckBox* av1AvailableCheckBox;
    QCheckBox* svhs1AvailableCheckBox;
    QCheckBox* av2AvailableCheckBox;
    QCheckBox* svhs2AvailableCheckBox;
    QGroupBox* modeSelectGroupBox;
    QRadioButton* testModeRadioButton;
    QRadioButton* qcModeRadioButton;

    // Product
    QGroupBox* settingInfoGroupBox;
    // Holds the panel of product buttons and scrolls sideways when there are more than three
    // columns. The vertical bar is off, because 15 rows at 33 fit into the sheet height of 550.
    QScrollArea* productScrollArea;
    // Lists the settings of the current product by name. Its text, picked or typed, is the key for
    // finding and deleting a setting.
    QComboBox* hwSettingTypeComboBox;
    // The name used for adding, generating and OK. ShowSetting sets it to the combo box text, and
    // reading an INI file then sets it to the path of that file.
    QLineEdit* newSettingNameEdit;
    QPushButton* addNewSettingButton;
    QPushButton* deleteSettingButton;
    QPushButton* saveDbToFileButton;
    QPushButton* readFromIniButton;
    QLineEdit* vidPidDescriptionEdit;
    QLineEdit* hwSubSystemIdEdit;
    QLineEdit* pcbVerDescriptionEdit;
    QLineEdit* oemProductNameEdit;
    QComboBox* companyComboBox;
    // Filled in FormCreate with the names in tunerModuleList_, in the order of that list.
    QComboBox* m_tunerModuleComboBox;
    QComboBox* dvbtChTypeComboBox;
    QComboBox* atscChTypeComboBox;
    // A tick stands for install driver 1000, the number that the form treats as a dummy install
    // belonging to no database product.
    QCheckBox* dummyDrvInstallCheckBox;
    QComboBox* xn836EpromComboBox;
    QComboBox* mainChip1ComboBox;
    QComboBox* testItemComboBox;
    // Shown without a setting behind them.
    QLineEdit* signalStrengthMinEdit;
    QLineEdit* signalStrengthMaxEdit;
    QLineEdit* signalQualityMinEdit;
    QLineEdit* signalQualityMaxEdit;
    QComboBox* mainChip2ComboBox;
    QComboBox* mainChip3ComboBox;
    QComboBox* mainChip4ComboBox;
    QComboBox* hwListComboBox;
    QPlainTextEdit* Memo1;
    QPushButton* generalIniButton;
    QGroupBox* wdh235GroupBox;
    QRadioButton* micronasMtsRadioButton;
    QRadioButton* parasonicMtsRadioButton;
    QRadioButton* noneMtsRadioButton;
    QCheckBox* empiaDeinterlaceWeaveCheckBox;
    QCheckBox* empiaMceCompatibleCheckBox;

    // Inf Data
    QLineEdit* system32FileFlagFileNameEdit;

    // Inf Data: the driver data of five Windows versions
    QGroupBox* GroupBox2;
    QTabWidget* InfPageControl;
    // The members of one Windows version: six INF slots, 0 to 5, each with a name, a hardware
    // string, a service name and two find buttons, then the driver folder, the codec program and
    // three install methods. The four other versions repeat this set, so a further slot needs new
    // members in all five.
    QWidget* xp32InfTabSheet;
    QLineEdit* xp32InfName0Edit;
    QPushButton* xp32FindInf0Button;
    QLineEdit* xp32Inf0_hwStringEdit;
    QPushButton* xp32FindVidPid0_Button;
    QLineEdit* xp32ServiceName0_Edit;
    QLineEdit* xp32InfName1Edit;
    QPushButton* xp32FindInf1Button;
    QLineEdit* xp32Inf1_hwStringEdit;
    QPushButton* xp32FindVidPid1_Button;
    QLineEdit* xp32ServiceName1_Edit;
    QLineEdit* xp32InfName2Edit;
    // The button of slot 2 ends in Buffon in all five versions, which matters when searching for
    // the find buttons by name.
    QPushButton* xp32FindInf2Buffon;
    QLineEdit* xp32Inf2_hwStringEdit;
    QPushButton* xp32FindVidPid2_Button;
    QLineEdit* xp32ServiceName2_Edit;
    QLineEdit* xp32InfName3Edit;
    QPushButton* xp32FindInf3Button;
    QLineEdit* xp32Inf3_hwStringEdit;
    QPushButton* xp32FindVidPid3_Button;
    QLineEdit* xp32ServiceName3_Edit;
    QLineEdit* xp32InfName4Edit;
    QPushButton* xp32FindInf4Button;
    QLineEdit* xp32Inf4_hwStringEdit;
    QPushButton* xp32FindVidPid4_Button;
    QLineEdit* xp32ServiceName4_Edit;
    QLineEdit* xp32InfName5Edit;
    QPushButton* xp32FindInf5Button;
    QLineEdit* xp32Inf5_hwStringEdit;
    QPushButton* xp32FindVidPid5_Button;
    QLineEdit* xp32ServiceName5_Edit;
    QLineEdit* driverPathXp32Edit;
    QPushButton* xp32PathButton;
    QLineEdit* codecXp32ExeEdit;
    QPushButton* mediaPlayerXp32Button;
    QRadioButton* xp32InstUseDPInstRadioButton;
    QRadioButton* xp32InstUseMsiRadioButton;
    QRadioButton* xp32InstUseSetupApiRadioButton;
    // Same members and order as for xp32, with the xp64 prefix or part in each name.
    QWidget* xp64InfTabSheet;
    QLineEdit* xp64InfName0Edit;
    QPushButton* xp64FindInf0Button;
    QLineEdit* xp64Inf0_hwStringEdit;
    QPushButton* xp64FindVidPid0_Button;
    QLineEdit* xp64ServiceName0_Edit;
    QLineEdit* xp64InfName1Edit;
    QPushButton* xp64FindInf1Button;
    QLineEdit* xp64Inf1_hwStringEdit;
    QPushButton* xp64FindVidPid1_Button;
    QLineEdit* xp64ServiceName1_Edit;
    QLineEdit* xp64InfName2Edit;
    QPushButton* xp64FindInf2Buffon;
    QLineEdit* xp64Inf2_hwStringEdit;
    QPushButton* xp64FindVidPid2_Button;
    QLineEdit* xp64ServiceName2_Edit;
    QLineEdit* xp64InfName3Edit;
    QPushButton* xp64FindInf3Button;
    QLineEdit* xp64Inf3_hwStringEdit;
    QPushButton* xp64FindVidPid3_Button;
    QLineEdit* xp64ServiceName3_Edit;
    QLineEdit* xp64InfName4Edit;
    QPushButton* xp64FindInf4Button;
    QLineEdit* xp64Inf4_hwStringEdit;
    QPushButton* xp64FindVidPid4_Button;
    QLineEdit* xp64ServiceName4_Edit;
    QLineEdit* xp64InfName5Edit;
    QPushButton* xp64FindInf5Button;
    QLineEdit* xp64Inf5_hwStringEdit;
    QPushButton* xp64FindVidPid5_Button;
    QLineEdit* xp64ServiceName5_Edit;
    QLineEdit* driverPathXp64Edit;
    QPushButton* xp64PathButton;
    QLineEdit* codecXp64ExeEdit;
    QPushButton* mediaPlayerXp64Button;
    QRadioButton* xp64InstUseDPInstRadioButton;
    QRadioButton* xp64InstUseMsiRadioButton;
    QRadioButton* xp64InstUseSetupApiRadioButton;
    // The names begin with an underscore because an identifier cannot start with a digit; the
    // folder and codec edits carry 2k inside the name instead.
    QWidget* _2kInfTabSheet;
    QLineEdit* _2kInfName0Edit;
    QPushButton* _2kFindInf0Button;
    QLineEdit* _2kInf0_hwStringEdit;
    QPushButton* _2kFindVidPid0_Button;
    QLineEdit* _2kServiceName0_Edit;
    QLineEdit* _2kInfName1Edit;
    QPushButton* _2kFindInf1Button;
    QLineEdit* _2kInf1_hwStringEdit;
    QPushButton* _2kFindVidPid1_Button;
    QLineEdit* _2kServiceName1_Edit;
    QLineEdit* _2kInfName2Edit;
    QPushButton* _2kFindInf2Buffon;
    QLineEdit* _2kInf2_hwStringEdit;
    QPushButton* _2kFindVidPid2_Button;
    QLineEdit* _2kServiceName2_Edit;
    QLineEdit* _2kInfName3Edit;
    QPushButton* _2kFindInf3Button;
    QLineEdit* _2kInf3_hwStringEdit;
    QPushButton* _2kFindVidPid3_Button;
    QLineEdit* _2kServiceName3_Edit;
    QLineEdit* _2kInfName4Edit;
    QPushButton* _2kFindInf4Button;
    QLineEdit* _2kInf4_hwStringEdit;
    QPushButton* _2kFindVidPid4_Button;
    QLineEdit* _2kServiceName4_Edit;
    QLineEdit* _2kInfName5Edit;
    QPushButton* _2kFindInf5Button;
    QLineEdit* _2kInf5_hwStringEdit;
    QPushButton* _2kFindVidPid5_Button;
    QLineEdit* _2kServiceName5_Edit;
    QLineEdit* driverPath2kEdit;
    QPushButton* _2kPathButton;
    QLineEdit* codec2kExeEdit;
    QPushButton* mediaPlayer2kButton;
    QRadioButton* _2kInstUseDPInstRadioButton;
    QRadioButton* _2kInstUseMsiRadioButton;
    QRadioButton* _2kInstUseSetupApiRadioButton;
    // This sheet's name has no 32 in it, while the controls that follow are named vista32 or
    // Vista32.
    QWidget* vistaInfTabSheet;
    QLineEdit* vista32InfName0Edit;
    QPushButton* vista32FindInf0Button;
    QLineEdit* vista32Inf0_hwStringEdit;
    QPushButton* vista32FindVidPid0_Button;
    QLineEdit* vista32ServiceName0_Edit;
    QLineEdit* vista32InfName1Edit;
    QPushButton* vista32FindInf1Button;
    QLineEdit* vista32Inf1_hwStringEdit;
    QPushButton* vista32FindVidPid1_Button;
    QLineEdit* vista32ServiceName1_Edit;
    QLineEdit* vista32InfName2Edit;
    QPushButton* vista32FindInf2Buffon;
    QLineEdit* vista32Inf2_hwStringEdit;
    QPushButton* vista32FindVidPid2_Button;
    QLineEdit* vista32ServiceName2_Edit;
    QLineEdit* vista32InfName3Edit;
    QPushButton* vista32FindInf3Button;
    QLineEdit* vista32Inf3_hwStringEdit;
    QPushButton* vista32FindVidPid3_Button;
    QLineEdit* vista32ServiceName3_Edit;
    QLineEdit* vista32InfName4Edit;
    QPushButton* vista32FindInf4Button;
    QLineEdit* vista32Inf4_hwStringEdit;
    QPushButton* vista32FindVidPid4_Button;
    QLineEdit* vista32ServiceName4_Edit;
    QLineEdit* vista32InfName5Edit;
    QPushButton* vista32FindInf5Button;
    QLineEdit* vista32Inf5_hwStringEdit;
    QPushButton* vista32FindVidPid5_Button;
    QLineEdit* vista32ServiceName5_Edit;
    QLineEdit* driverPathVista32Edit;
    QPushButton* vista32PathButton;
    QLineEdit* codecVista32ExeEdit;
    QPushButton* mediaPlayerVista32Button;
    QRadioButton* vista32InstUseDPInstRadioButton;
    QRadioButton* vista32InstUseMsiRadioButton;
    QRadioButton* vista32InstUseSetupApiRadioButton;
    // The last of the five sets. Its sheet is named without Inf, and its codec button is
    // mediaPlayerVistaButton without the 64.
    QWidget* vista64TabSheet;
    QLineEdit* vista64InfName0Edit;
    QPushButton* vista64FindInf0Button;
    QLineEdit* vista64Inf0_hwStringEdit;
    QPushButton* vista64FindVidPid0_Button;
    QLineEdit* vista64ServiceName0_Edit;
    QLineEdit* vista64InfName1Edit;
    QPushButton* vista64FindInf1Button;
    QLineEdit* vista64Inf1_hwStringEdit;
    QPushButton* vista64FindVidPid1_Button;
    QLineEdit* vista64ServiceName1_Edit;
    QLineEdit* vista64InfName2Edit;
    QPushButton* vista64FindInf2Buffon;
    QLineEdit* vista64Inf2_hwStringEdit;
    QPushButton* vista64FindVidPid2_Button;
    QLineEdit* vista64ServiceName2_Edit;
    QLineEdit* vista64InfName3Edit;
    QPushButton* vista64FindInf3Button;
    QLineEdit* vista64Inf3_hwStringEdit;
    QPushButton* vista64FindVidPid3_Button;
    QLineEdit* vista64ServiceName3_Edit;
    QLineEdit* vista64InfName4Edit;
    QPushButton* vista64FindInf4Button;
    QLineEdit* vista64Inf4_hwStringEdit;
    QPushButton* vista64FindVidPid4_Button;
    QLineEdit* vista64ServiceName4_Edit;
    QLineEdit* vista64InfName5Edit;
    QPushButton* vista64FindInf5Button;
    QLineEdit* vista64Inf5_hwStringEdit;
    QPushButton* vista64FindVidPid5_Button;
    QLineEdit* vista64ServiceName5_Edit;
    QLineEdit* driverPathVista64Edit;
    QPushButton* vista64PathButton;
    QLineEdit* codecVista64ExeEdit;
    QPushButton* mediaPlayerVistaButton;
    QRadioButton* vista64InstUseDPInstRadioButton;
    QRadioButton* vista64InstUseMsiRadioButton;
    QRadioButton* vista64InstUseSetupApiRadioButton;

    // Ap Install: rows AP0 to AP6
    QGroupBox* apInstallGroupBox;
    // Index i belongs to row APi, so 0 to 6 are valid, and the same index in the next array is the
    // uninstall button of that row.
    std::array<QPushButton*, 7> apInstallButtons;    // "Inst"
    std::array<QPushButton*, 7> apUnInstallButtons;  // "UnInst"
    // Unlike the buttons, the edits are single members, five for each row: install program and
    // parameters, uninstall program and parameters, and title. An eighth row needs five more of
    // them besides longer arrays.
    QLineEdit* ap0InstallEdit;
    QLineEdit* ap1InstallEdit;
    QLineEdit* ap2InstallEdit;
    QLineEdit* ap3InstallEdit;
    QLineEdit* ap4InstallEdit;
    QLineEdit* ap5InstallEdit;
    QLineEdit* ap6InstallEdit;
    QLineEdit* ap0InstallParamEdit;
    QLineEdit* ap1InstallParamEdit;
    QLineEdit* ap2InstallParamEdit;
    QLineEdit* ap3InstallParamEdit;
    QLineEdit* ap4InstallParamEdit;
    QLineEdit* ap5InstallParamEdit;
    QLineEdit* ap6InstallParamEdit;
    QLineEdit* ap0UnInstallEdit;
    QLineEdit* ap1UnInstallEdit;
    QLineEdit* ap2UnInstallEdit;
    QLineEdit* ap3UnInstallEdit;
    QLineEdit* ap4UnInstallEdit;
    QLineEdit* ap5UnInstallEdit;
    QLineEdit* ap6UnInstallEdit;
    QLineEdit* ap0UnInstallParamEdit;
    QLineEdit* ap1UnInstallParamEdit;
    QLineEdit* ap2UnInstallParamEdit;
    QLineEdit* ap3UnInstallParamEdit;
    QLineEdit* ap4UnInstallParamEdit;
    QLineEdit* ap5UnInstallParamEdit;
    QLineEdit* ap6UnInstallParamEdit;
    QLineEdit* ap0InstallTitleEdit;
    QLineEdit* ap1InstallTitleEdit;
    QLineEdit* ap2InstallTitleEdit;
    QLineEdit* ap3InstallTitleEdit;
    QLineEdit* ap4InstallTitleEdit;
    QLineEdit* ap5InstallTitleEdit;
    QLineEdit* ap6InstallTitleEdit;

private:
    // The tied controls of the tabs, from their tables.
    void BuildControls();
    // FormCreate calls this before it shows the setting, so that the lists have their entries when
    // the controls are loaded.
    void FillFixedLists();
    // The constructor runs the Build methods in a fixed order. Where they take places with
    // NextPlace, changing that order moves the controls.
    void BuildProductLists();
    void BuildUntiedControls();
    void StoreProductLists();
    void LoadProductLists();
    void StoreEmpiaOption();
    void BuildInfDataTab();
    void BuildApInstallTab();
    void PickApProgram(QObject* sender, bool uninstall);
    QWidget* PanelWidget(Panel panel) const;
    // Sizes each group box to its controls and places it on its tab.
    void PlaceGroupBoxes();
    // Shows OpenDialog1 with these presets; the chosen machine path, empty on Cancel.
    AnsiString PickFile(const char* defaultExt, const char* fileName, const AnsiString& initialDir);
    QLineEdit* GetDriverPathEdit(int osCode);
    QLineEdit* GetCodecEdit(int osCode);
    // Must leave the radio buttons unchecked, since the views used by their handlers are created
    // later in the constructor.
    void BuildDecoderTab();
    void StoreInfDataTab();
    void LoadInfDataTab();
    void LoadCodecPrograms();
    void FillEmptyHwStrings(int osCode, int slot);
    void LoadEmpiaOption();
    // Needs database_ for the products and currentProduct_ for the button to check, so FormCreate
    // calls it last.
    void AddProductRadioButtons();
    // Sets currentProduct_ from the checked product button, and leaves it alone if none is
    // checked.
    void FollowCheckedProductButton();
    // Asks for a login; a refused one ends the program with exit code 0.
    void LoginGate();
    // Shows the current product's settings in the combo box and the chosen one in the form.
    void ClickProductRadioButton();
    // Joins the product name, the setting name and the build date and time of the source file that
    // defines it.
    QString MakeCaption(const HwSettingIO* shown) const;
    // Places a control in a tab sheet or group box below the previous one, in columns.
    QPoint NextPlace(QWidget* container, int height, int width = 405);
    // Where placing in the container starts.
    void StartPlacing(QWidget* container, QPoint origin);

    // The state of placing in one container. Controls go down a column, and a new column starts to
    // the right of the widest control so far.
    struct PlaceCursor {
        // Top left corner of the next control, unless it would pass the bottom and has to open a
        // new column.
        QPoint next;
        // The y at which each column starts, kept because next moves away from it.
        int top;
        int columnRight;  // right edge of the widest control of the column
    };
    // Keyed by the container, which is not owned. An entry comes from StartPlacing or, with
    // default margins, from the first NextPlace call for that container.
    std::map<QWidget*, PlaceCursor> placeCursors_;

    // The product whose settings are listed, added and deleted. It can briefly be 1000 or a number
    // without a button, until FollowCheckedProductButton puts the checked product in its place.
    int currentProduct_ = 0;
    SettingString tunerModuleList_;
    // Null until FormCreate, so nothing that shows or looks up a setting may run earlier in the
    // constructor.
    std::unique_ptr<TavikDbFile> database_;
    // In the order of the database's products. The buttons belong to the panel in
    // productScrollArea, and their "Tag" property carries the product number.
    std::vector<QRadioButton*> productRadioButtons_;
    // Holds the working setting that GetHwSettingIO returns. The controls, the decoder choice and
    // the login name are all stored there.
    std::unique_ptr<ApDrvInstall_HwSetting> installView_;
    // Supplies the stream sets and so has to outlive the use of the set, node and decoder pointers
    // below. Its selection reaches a setting through StoreToSetting.
    std::unique_ptr<StreamFilterList> decoderView_;
    // The set that the decoder methods load from and store into. They do not test it for null,
    // which holds from the constructor until FormDestroy.
    IStreamSplitters* shownStreamSet_ = nullptr;
    // The set that splitterListBox was last filled from. Null means that the lists must be rebuilt
    // at the next refresh.
    IStreamSplitters* listedStreamSet_ = nullptr;
    // The selected splitter node of the shown set, fetched again after each change of selection.
    // It is null when no node is selected, so it is tested before use.
    ISplitterFilterNode* currentNode_ = nullptr;
    // The node whose decoders the two lists show. While it equals currentNode_, a refresh leaves
    // them as they are.
    ISplitterFilterNode* listedNode_ = nullptr;
    // Null when the node has no selected video decoder. It is copied from the node and not changed
    // on its own; the node holds the actual selection, and the same goes for the audio pointer
    // below.
    ICFilterIDName* selectedVideo_ = nullptr;
    ICFilterIDName* selectedAudio_ = nullptr;
    // Set by OK and not cleared again, so one form object serves for one answer.
    bool okPressed_ = false;
};
