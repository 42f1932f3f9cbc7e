// The tool's main window: the products of drvInstall.ini, the Install and Uninstall jobs (started
// by the user or, in an automatic run, by the timer), their status messages, and the end of the run.
#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include <windows.h>

#include "ApDrvInstall_HwSetting.h"
#include "CmdLineParam.h"
#include "IInstallForm.h"
#include "InstallStatus.h"
#include "PcHwStatus.h"
#include "TavikApIni.h"
#include "checkDeviceWizard_thread.h"
#include "install_Thread.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;

class TinstallForm : public QWidget, public IInstallForm {
    Q_OBJECT

public:
    static constexpr int RadioButtonCount = 7;

    // Runs FormCreate. When the command line's device id is out of range, or a number of it is no
    // device id, the usage box has been shown and ProgramEnded() is true: the window is not to be
    // shown.
    explicit TinstallForm(QWidget* parent = nullptr);
    ~TinstallForm() override;

    QLabel* suiForm1;  // the frame's caption
    QGroupBox* productGroupBox;
    QRadioButton* RadioButton0;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QRadioButton* RadioButton5;
    QRadioButton* RadioButton6;
    QPushButton* installButton;
    QPushButton* uninstallButton;
    QPushButton* exitButton;
    QStatusBar* statusBar;
    std::array<QLabel*, 2> statusPanels;  // product name, status text
    QWidget* progressPanel;               // the third panel, under the progress bar
    QProgressBar* myProgressBar;
    QLabel* infFileLabel;
    QLabel* infFileNameLabel;
    QLabel* hwVidPidText;
    QProgressBar* installAnimate;
    QTimer* Timer1;

    // The form's window: install threads post their status messages to it.
    HWND Handle() const { return handle_; }

    // What the run has come to.
    bool ProgramEnded() const { return programEnded_; }
    // A job has ended and reported success.
    bool JobSucceeded() const { return jobSucceeded_; }
    bool ExitRequested() const { return exit_ != 0; }
    int NeedReboot() const { return needReboot_; }
    InstallThread* RunningThread() const { return installThread_.get(); }
    ApDrvInstall_HwSetting* CurrentProduct() const { return currentProduct_.get(); }
    PcHwStatus* DeviceList() const { return deviceList_.get(); }

    // IInstallForm.
    void RefreshDeviceView() override;
    void ShowInfHardwareId() override;
    void TopmostOff() override;
    void TopmostOn() override;

    HwSettingIO* GetSelectedSetting() const;
    AnsiString GetSelectedString(int32_t id) const;
    void SetSelectedString(int32_t id, const AnsiString& text);
    void SetStatusText(const AnsiString& text);
    bool NeedsReplug();
    bool RegisterDeviceNotifications();
    void UnregisterDeviceNotifications();

    // Window messages.
    void WMDeviceChange(WPARAM event);
    void InstallThreadStatus(WPARAM status);

signals:
    // The run is over: the form has closed or the usage box ended the program.
    void RunEnded();

public slots:
    void FormCreate();
    void FormDestroy();
    void installButtonClick();
    void uninstallButtonClick();
    void exitButtonClick();
    void productRadioButtonClick(QRadioButton* sender);
    void Timer1Timer();
    void statusBarDrawPanel(int panel);
    // Ctrl+Shift+S opens the settings-file generator on the selected product's settings.
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool BuildProductList();
    void BindProduct(int index, HwSettingIO* settings);
    void LayOutProducts();
    void RecolourProducts();
    void UpdateHardwareIdLine();
    void SetVidPidLine(const HARDWARE_ID& record);
    void SetChecked(QRadioButton* button, bool checked);
    void ShowCurrentInfFileName();
    void WriteRmtIrName();
    bool AskForDevice(bool plugIn);
    void StartInstallThread(int deviceId);
    void StartUninstallThread(int deviceId);
    void StartThread(int mode, int deviceId);
    void BeginJobView();
    void EndRunWithError(const AnsiString& text);
    void LoadAnimation();
    void FinishJob(const INSTALL_STATUS& status);
    void ShowCompleteForm(int mode);
    void StopAnimation();
    void MakeTopmost();
    void WriteMarkerFile();
    void RunTimerStep();
    bool RunCodecSetupOnMediaCenter(bool automatic);
    bool RunCodecSetup(bool automatic);
    void RunUninstallerOnMediaCenter(bool automatic);
    int ProductIndex(QRadioButton* button) const;
    bool IsAutomaticRun() const;

    HWND handle_ = nullptr;
    bool closing_ = false;
    HDEVNOTIFY captureNotification_ = nullptr;
    HDEVNOTIFY tunerNotification_ = nullptr;
    std::array<QRadioButton*, RadioButtonCount> radioList_{};
    std::array<HwSettingIO*, RadioButtonCount> radioSettings_{};  // the buttons' tags
    int exit_ = 0;
    int needReboot_ = 0;
    std::unique_ptr<InstallThread> installThread_;
    std::unique_ptr<TavikApIni> productList_;
    std::unique_ptr<PcHwStatus> deviceList_;
    std::unique_ptr<ApDrvInstall_HwSetting> currentProduct_;
    INSTALL_STATUS lastStatus_{};
    int automaticJobDone_ = 0;
    bool jobStarted_ = false;      // the run's one job has begun: Install and Uninstall do nothing more
    bool jobSucceeded_ = false;
    bool deviceIdUnmatched_ = false;  // the command line's device id is no product's
    bool boundByDeviceId_ = false;    // the one listed product is the command line's device id's
    bool animationClip_ = false;      // the busy clip is on the machine
    bool inTimer_ = false;
    bool vidPidHidden_ = false;
    bool programEnded_ = false;
    int running_ = 0;  // set while a Media Center program runs
    CmdLineParam commandLine_;
    std::unique_ptr<CheckDeviceWizardThread> wizardThread_;
};

// Makes the main window (hidden in a silent run) and runs the tool's event loop until the run ends.
// Gives the exit code: 0, but 1 after the usage box and for a silent run whose job failed or never
// started.
int RunInstallForm();
