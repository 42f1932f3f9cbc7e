#include "installToolMain.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <dbt.h>
#include <shfolder.h>

#include <vcl.h>

#include "CmdLineParam.h"
#include "Execute.h"
#include "InstallThreadChoice.h"
#include "Ostools.h"
#include "ParamId.h"
#include "QtModal.h"
#include "SafeNames.h"
#include "completeMsgForm.h"
#include "iniFileGenForm.h"

namespace {

const char* const WindowClassName = "TinstallForm";
const char* const InstallShieldKey = "Software\\Tavikon\\InstllShield_Install";
const char* const UsbEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\USB";
const char* const UsageText =
    "Param :\n100~1000 : device ID\n0 or 1   : auto install/uninstall\n/s       : silent Install/Uninstall\n"
    "/DBTN2   : disable uinstall button";

const char* const ErrorCaption = "Error";
constexpr UINT ErrorFlags = MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST;

// The device-interface categories whose arrival and removal the window hears of.
constexpr GUID KsCategoryCapture = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID KsCategoryBdaNetworkTuner = {0x71985F48, 0x1CA1, 0x11D3,
                                            {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

constexpr int MaxListedProducts = 10;
constexpr int MaxDeviceId = 1000;
constexpr int RowPitch = 25;
constexpr int RadioButtonWidth = 300;
constexpr int FormWidth = 380;
constexpr UINT PromptFlags = MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST;  // 0x50041

// Products that must be plugged in before their install starts.
constexpr int PlugInProducts[] = {235, 842, 461, 7451, 481, 846, 926, 536};
// Products whose second driver only installs after the device was plugged in again.
constexpr int ReplugProducts[] = {301, 302, 461};

template <size_t N>
bool IsOneOf(const int (&list)[N], int value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

template <class Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

bool IsVista()
{
    return GetOsCode() == OsVista32 || GetOsCode() == OsVista64;
}

void SetTextColour(QWidget* widget, bool red)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, red ? Qt::red : Qt::black);
    widget->setPalette(palette);
}

AnsiString Hex4(int value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04X", unsigned(value) & 0xFFFFu);
    return text;
}

// The build date as Mmm dd yyyy.
AnsiString BuildDate()
{
    AnsiString date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') {
        date[4] = '0';
    }
    return date;
}

AnsiString WindowsFolder()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof(folder));
    return length == 0 || length >= sizeof(folder) ? AnsiString() : AnsiString(folder, length);
}

AnsiString LocalAppDataFolder()
{
    char folder[MAX_PATH] = {};
    return SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder) == S_OK ? AnsiString(folder)
                                                                                      : AnsiString();
}

// " /f2" and the quoted log path in the local application-data folder, for an InstallShield setup.
AnsiString SetupLogSwitch(const AnsiString& setupName, const char* logName)
{
    const AnsiString folder = LocalAppDataFolder();
    if (UpperCase(setupName).find("SETUP.EXE") == AnsiString::npos || folder.empty()) {
        return AnsiString();
    }
    return " /f2\"" + folder + "\\" + logName + "\"";
}

// A program of the tool's folder, by its name from the settings; empty when the name is refused.
AnsiString ToolFolderProgram(const AnsiString& name)
{
    if (!IsPlainFileName(name)) {
        if (!name.empty()) {
            OutputDebugStringA(("refused program name " + name).c_str());
        }
        return AnsiString();
    }
    return ExtractFilePath(ParamStr(0)) + name;
}

bool WriteMarker(const AnsiString& path)
{
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    static const char marker[] = "Do Not Delete";
    DWORD written = 0;
    WriteFile(file, marker, sizeof(marker), &written, nullptr);
    CloseHandle(file);
    return true;
}

LRESULT CALLBACK InstallFormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TinstallForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form != nullptr) {
        switch (message) {
        case WM_INSTALL_THREAD_STATUS:
            form->InstallThreadStatus(wParam);
            return 0;
        case WM_DEVICECHANGE:
            form->WMDeviceChange(wParam);
            return TRUE;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TinstallForm::TinstallForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      suiForm1(Named(new QLabel(this), "suiForm1")),
      productGroupBox(Named(new QGroupBox("Product Name", this), "productGroupBox")),
      RadioButton0(Named(new QRadioButton(productGroupBox), "RadioButton0")),
      RadioButton1(Named(new QRadioButton(productGroupBox), "RadioButton1")),
      RadioButton2(Named(new QRadioButton(productGroupBox), "RadioButton2")),
      RadioButton3(Named(new QRadioButton(productGroupBox), "RadioButton3")),
      RadioButton4(Named(new QRadioButton(productGroupBox), "RadioButton4")),
      RadioButton5(Named(new QRadioButton(productGroupBox), "RadioButton5")),
      RadioButton6(Named(new QRadioButton(productGroupBox), "RadioButton6")),
      installButton(Named(new QPushButton("Install", this), "installButton")),
      uninstallButton(Named(new QPushButton("Uninstall", this), "uninstallButton")),
      exitButton(Named(new QPushButton("Exit", this), "exitButton")),
      statusBar(Named(new QStatusBar(this), "statusBar")),
      statusPanels{new QLabel("Message", statusBar), new QLabel(statusBar)},
      progressPanel(new QWidget(statusBar)),
      myProgressBar(Named(new QProgressBar(this), "myProgressBar")),
      infFileLabel(Named(new QLabel("INF File Name : ", this), "infFileLabel")),
      infFileNameLabel(Named(new QLabel(this), "infFileNameLabel")),
      hwVidPidText(Named(new QLabel(this), "hwVidPidText")),
      installAnimate(Named(new QProgressBar(this), "installAnimate")),
      Timer1(Named(new QTimer(this), "Timer1"))
{
    setObjectName("installForm");
    suiForm1->setGeometry(0, 0, FormWidth, 20);
    productGroupBox->setGeometry(10, 25, FormWidth - 20, 40);
    for (QRadioButton* button : {RadioButton0, RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5,
                                 RadioButton6}) {
        button->hide();
        button->move(15, 0);
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked) {
                productRadioButtonClick(button);
            }
        });
    }
    connect(installButton, &QPushButton::clicked, this, &TinstallForm::installButtonClick);
    connect(uninstallButton, &QPushButton::clicked, this, &TinstallForm::uninstallButtonClick);
    connect(exitButton, &QPushButton::clicked, this, &TinstallForm::exitButtonClick);

    statusPanels[0]->setFixedWidth(150);
    statusPanels[1]->setFixedWidth(200);
    progressPanel->setFixedWidth(100);
    statusBar->addWidget(statusPanels[0]);
    statusBar->addWidget(statusPanels[1]);
    statusBar->addWidget(progressPanel);
    statusBar->setSizeGripEnabled(false);
    progressPanel->installEventFilter(this);
    myProgressBar->setRange(0, 100);
    myProgressBar->setValue(0);
    myProgressBar->setTextVisible(false);

    installAnimate->setRange(0, 0);  // runs while shown
    installAnimate->hide();

    // The window that install threads and device events reach.
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = InstallFormWindowProc;
    windowClass.lpszClassName = WindowClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when the class is there already
    handle_ = CreateWindowExA(WS_EX_TOPMOST, WindowClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    Application->MainFormHandle = handle_;
    ActiveInstallForm = this;

    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TinstallForm::Timer1Timer);
    FormCreate();
    if (!programEnded_) {
        Timer1->start();
    }
}

TinstallForm::~TinstallForm()
{
    FormDestroy();
}

void TinstallForm::FormCreate()
{
    productList_ = std::make_unique<TavikApIni>(1);
    currentProduct_ = std::make_unique<ApDrvInstall_HwSetting>(productList_->GetSelected());
    myProgressBar->setParent(statusBar);
    deviceList_ = std::make_unique<PcHwStatus>();
    radioList_ = {RadioButton0, RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, RadioButton6};

    WriteRmtIrName();

    const QString caption = GetSelectedString(ParamId::MainFormCaption).c_str();
    setWindowTitle(caption);
    suiForm1->setText(caption);
    productGroupBox->setTitle(GetSelectedString(ParamId::ProductBoxCaption).c_str());
    installButton->setText(GetSelectedString(ParamId::IinstallButtonName).c_str());
    uninstallButton->setText(GetSelectedString(ParamId::UnIinstallButtonName).c_str());
    exitButton->setText(GetSelectedString(ParamId::ExitButtonName).c_str());

    if (!BuildProductList()) {
        return;
    }
    RecolourProducts();
    UpdateHardwareIdLine();
    RegisterDeviceNotifications();
    SetStatusText("Ver : " + BuildDate());
    wizardThread_ = std::make_unique<CheckDeviceWizardThread>(false);
    wizardThread_->Enable();
    LoadAnimation();

    if (CmdLineParam::IsFromInstallShield()) {
        SetSelectedString(ParamId::ShowDrvInstCompleteMsg, "0");
        SetSelectedString(ParamId::ShowRestartPC, "0");
        OutputDebugStringA("************** Call by InstallShield Disable complete message (Not Desktop Handle)"
                           "**************************");
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - rect().center());
    }
}

void TinstallForm::FormDestroy()
{
    closing_ = true;
    Timer1->stop();
    // The job's thread uses the device list and the product view: it ends before they go.
    if (installThread_) {
        installThread_->Terminate();
        installThread_->WaitFor();
        installThread_.reset();
    }
    if (wizardThread_) {
        wizardThread_->Disable();
        wizardThread_->Terminate();
        wizardThread_->WaitFor();
        wizardThread_.reset();
    }
    UnregisterDeviceNotifications();
    if (ActiveInstallForm == this) {
        ActiveInstallForm = nullptr;
    }
    if (Application->MainFormHandle == handle_) {
        Application->MainFormHandle = nullptr;
    }
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
    deviceList_.reset();
    currentProduct_.reset();
    productList_.reset();
}

void TinstallForm::WriteRmtIrName()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, InstallShieldKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const AnsiString name = GetSelectedString(ParamId::ShortCutRmtIR_ApName);
    RegSetValueExA(key, "RmtIR_Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), DWORD(name.size() + 1));
    RegCloseKey(key);
}

HwSettingIO* TinstallForm::GetSelectedSetting() const
{
    return productList_->GetSelected();
}

AnsiString TinstallForm::GetSelectedString(int32_t id) const
{
    return GetSelectedSetting()->GetString(id);
}

void TinstallForm::SetSelectedString(int32_t id, const AnsiString& text)
{
    GetSelectedSetting()->SetString(id, text.c_str());
}

void TinstallForm::SetStatusText(const AnsiString& text)
{
    statusPanels[1]->setText(QString::fromStdString(text));
}

bool TinstallForm::IsAutomaticRun() const
{
    return CmdLineParam::IsAutoInstall() || CmdLineParam::IsAutoUninstall();
}

// Checking an unchecked button runs its click and unchecks the others; a checked one can be
// unchecked from here as well.
void TinstallForm::SetChecked(QRadioButton* button, bool checked)
{
    if (checked) {
        button->setChecked(true);
        return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

bool TinstallForm::BuildProductList()
{
    for (size_t i = 0; i < radioList_.size(); ++i) {
        radioList_[i]->setEnabled(false);
        radioList_[i]->hide();
        radioSettings_[i] = nullptr;
    }
    std::vector<HwSettingIO*> products(size_t(productList_->GetAll(nullptr)));
    productList_->GetAll(products.data());
    products.resize(std::min<size_t>(products.size(), MaxListedProducts));

    bool bound = false;
    if (CmdLineParam::HasTokens()) {
        const int deviceId = CmdLineParam::GetDeviceId();
        if (deviceId < 0 || deviceId > MaxDeviceId || CmdLineParam::HasUnknownNumber()) {
            MessageBoxA(nullptr, UsageText, ErrorCaption, ErrorFlags);
            programEnded_ = true;
            emit RunEnded();
            return false;
        }
        // A run without a device id (0) lists every product.
        for (HwSettingIO* product : products) {
            if (deviceId != 0 && product->GetInt(ParamId::InstallDriver, 0) == deviceId) {
                BindProduct(0, product);
                SetTextColour(radioList_[0], true);
                radioList_[0]->show();
                bound = true;
                break;
            }
        }
        deviceIdUnmatched_ = deviceId != 0 && !bound;
        boundByDeviceId_ = bound;
    }
    if (!bound) {
        for (size_t i = 0; i < products.size() && i < radioList_.size(); ++i) {
            BindProduct(int(i), products[i]);
            SetTextColour(radioList_[i], deviceList_->IsSettingPresent(products[i]) != 0);
            radioList_[i]->setVisible(products[i]->GetInt(ParamId::bEnableType, 0) != 0);
        }
    }
    LayOutProducts();
    return true;
}

void TinstallForm::BindProduct(int index, HwSettingIO* settings)
{
    QRadioButton* button = radioList_[size_t(index)];
    button->setText(settings->GetString(ParamId::OemProductName));
    button->setEnabled(true);
    radioSettings_[size_t(index)] = settings;
    button->resize(RadioButtonWidth, button->sizeHint().height());
    if (settings->GetInt(ParamId::bInstallDrvSelected, 0) != 0) {
        SetChecked(button, true);
    }
    settings->SetControl(button);
}

void TinstallForm::LayOutProducts()
{
    int placed = 0;
    for (size_t i = 0; i < radioList_.size(); ++i) {
        HwSettingIO* settings = radioSettings_[i];
        if (settings == nullptr) {
            continue;
        }
        // A run for one device id checks its product, whichever one the settings file selects.
        const bool selected = boundByDeviceId_ || settings->GetInt(ParamId::bInstallDrvSelected, 0) != 0;
        SetChecked(radioList_[i], selected);
        if (selected) {
            const PerInfFile* inf = currentProduct_->PeekInfFile(-1, -1);
            infFileNameLabel->setText(inf ? ExtractFileName(inf->GetInfPath()).c_str() : "");
        }
        radioList_[i]->move(radioList_[i]->x(), RowPitch + RowPitch * placed);
        ++placed;
    }
    productGroupBox->resize(productGroupBox->width(), RowPitch * placed + 40);
    const int groupBottom = productGroupBox->geometry().bottom() + 1;

    int infTop = 0;
    if (IsAutomaticRun()) {
        installButton->hide();
        uninstallButton->hide();
        exitButton->hide();
        infTop = groupBottom + 20;
    } else {
        const int buttonsTop = groupBottom + 30;
        const int buttonWidth = 100;
        installButton->setGeometry(20, buttonsTop, buttonWidth, 25);
        uninstallButton->setGeometry(20 + (buttonWidth + 20), buttonsTop, buttonWidth, 25);
        exitButton->setGeometry(20 + 2 * (buttonWidth + 20), buttonsTop, buttonWidth, 25);
        infTop = buttonsTop + 50;
    }
    infFileLabel->setGeometry(15, infTop, 110, 16);
    infFileNameLabel->setGeometry(125, infTop, FormWidth - 135, 16);
    const int vidPidTop = infTop + 20;
    hwVidPidText->setGeometry(15, vidPidTop, FormWidth - 30, 16);
    const int statusHeight = statusBar->sizeHint().height();
    const int clientHeight = vidPidTop + 50;
    installAnimate->setGeometry(15, clientHeight - 80, FormWidth - 30, 12);
    statusBar->setGeometry(0, clientHeight, FormWidth, statusHeight);
    setFixedSize(FormWidth, clientHeight + statusHeight);
}

int TinstallForm::ProductIndex(QRadioButton* button) const
{
    const auto at = std::find(radioList_.begin(), radioList_.end(), button);
    return at == radioList_.end() ? -1 : int(at - radioList_.begin());
}

void TinstallForm::RecolourProducts()
{
    bool presentChecked = false;
    QRadioButton* firstPresent = nullptr;
    for (size_t i = 0; i < radioList_.size(); ++i) {
        HwSettingIO* settings = radioSettings_[i];
        if (settings == nullptr) {
            continue;
        }
        const bool present = deviceList_->IsSettingPresent(settings) != 0;
        SetTextColour(radioList_[i], present);
        radioList_[i]->setText(settings->GetString(ParamId::OemProductName));
        if (present) {
            presentChecked = presentChecked || radioList_[i]->isChecked();
            firstPresent = firstPresent ? firstPresent : radioList_[i];
        }
    }
    // The running job works on the current product's view: it stays until the job ends.
    if (!presentChecked && firstPresent != nullptr && !installThread_) {
        SetChecked(firstPresent, true);
    }
}

void TinstallForm::productRadioButtonClick(QRadioButton* sender)
{
    const int index = ProductIndex(sender);
    if (index < 0 || radioSettings_[size_t(index)] == nullptr) {
        return;
    }
    productList_->Select(radioSettings_[size_t(index)]->GetName());
    currentProduct_ = std::make_unique<ApDrvInstall_HwSetting>(productList_->GetSelected());
    const AnsiString name = currentProduct_->GetString(ParamId::OemProductName);
    statusPanels[0]->setText(name.c_str());
    const PerInfFile* inf = currentProduct_->PeekInfFile(-1, -1);
    infFileNameLabel->setText(inf ? ExtractFileName(inf->GetInfPath()).c_str() : "");
    const QString caption = QString::fromStdString(name + " " + currentProduct_->GetString(ParamId::MainFormCaption));
    setWindowTitle(caption);
    suiForm1->setText(caption);
    UpdateHardwareIdLine();
}

void TinstallForm::SetVidPidLine(const HARDWARE_ID& record)
{
    const AnsiString line =
        Hex4(record.VendorId) + ", " + Hex4(record.ProductId) + "  (" + AnsiString(record.HardwareId) + ")";
    hwVidPidText->setText(line.c_str());
}

void TinstallForm::ShowCurrentInfFileName()
{
    infFileNameLabel->setText(ExtractFileName(currentProduct_->GetCurrentInfFile()->GetInfPath()).c_str());
}

void TinstallForm::UpdateHardwareIdLine()
{
    HARDWARE_ID record = {};
    deviceList_->FindBestMatch(currentProduct_->GetCurrentInfFile(), &record);
    SetVidPidLine(record);
    const bool present = deviceList_->IsProductPresent(currentProduct_.get()) == 1;
    SetTextColour(hwVidPidText, present);
    if (present && record.VendorId == OemUsbVendorId) {
        vidPidHidden_ = true;
    }
    hwVidPidText->setVisible(!vidPidHidden_);
    ShowCurrentInfFileName();
}

void TinstallForm::RefreshDeviceView()
{
    if (closing_) {
        return;
    }
    deviceList_->Refresh();
    RecolourProducts();
    UpdateHardwareIdLine();
}

void TinstallForm::ShowInfHardwareId()
{
    if (closing_) {
        return;
    }
    PerInfFile* inf = currentProduct_->GetCurrentInfFile();
    if (const HARDWARE_ID* record = inf->GetMatchedHardwareId()) {
        SetVidPidLine(*record);
    }
    ShowCurrentInfFileName();
}

void TinstallForm::TopmostOff()
{
    if (wizardThread_) {
        wizardThread_->SetTopmost(0);
    }
}

void TinstallForm::TopmostOn()
{
    if (wizardThread_) {
        wizardThread_->SetTopmost(1);
    }
}

void TinstallForm::MakeTopmost()
{
    SetWindowPos(handle_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TinstallForm::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key(), event->modifiers());
    QWidget::keyPressEvent(event);
}

void TinstallForm::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (key != 'S' || (shift & (Qt::ControlModifier | Qt::ShiftModifier)) != (Qt::ControlModifier | Qt::ShiftModifier)) {
        return;
    }
    // A refused login ends the program; it must not end a running job with it.
    if (installThread_) {
        OutputDebugStringA("The settings-file generator waits until the running job has ended");
        return;
    }
    {
        TiniGenForm generator(GetSelectedSetting(), this);
        generator.exec();
        if (generator.IsOkPressed()) {
            currentProduct_->Reload(generator.GetHwSettingIO());
        }
    }
    RecolourProducts();
    UpdateHardwareIdLine();
}

bool TinstallForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == progressPanel && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        statusBarDrawPanel(2);
    }
    return QWidget::eventFilter(watched, event);
}

void TinstallForm::statusBarDrawPanel(int panel)
{
    if (panel == 2) {
        myProgressBar->setGeometry(progressPanel->geometry().adjusted(-1, -1, 1, 1));
    }
}

bool TinstallForm::AskForDevice(bool plugIn)
{
    const AnsiString prompt = plugIn ? currentProduct_->GetConnectPrompt() : currentProduct_->GetDisconnectPrompt();
    for (;;) {
        RefreshDeviceView();
        TopmostOff();
        const int answer = MessageBoxA(handle_, prompt.c_str(), "Message", PromptFlags);
        TopmostOn();
        if (answer != IDOK) {
            return false;
        }
        Sleep(1000);
        RefreshDeviceView();
        if ((deviceList_->IsProductPresent(currentProduct_.get()) == 1) == plugIn) {
            return true;
        }
    }
}

bool TinstallForm::NeedsReplug()
{
    PerInfFile* first = currentProduct_->PeekInfFile(-1, 0);
    PerInfFile* second = currentProduct_->PeekInfFile(-1, 1);
    if (first == nullptr || second == nullptr) {
        return false;
    }
    HARDWARE_ID firstId = {};
    HARDWARE_ID secondId = {};
    deviceList_->FindBestMatch(first, &firstId);
    deviceList_->FindBestMatch(second, &secondId);
    if (deviceList_->IsPresent(firstId) != 0 || deviceList_->IsPresent(secondId) != 1) {
        return false;
    }
    HKEY usb = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UsbEnumKey, 0, KEY_READ, &usb) != ERROR_SUCCESS) {
        return false;
    }
    const AnsiString vendor = Hex4(firstId.VendorId);
    const AnsiString product = Hex4(firstId.ProductId);
    bool found = false;
    char name[256];
    DWORD length = sizeof(name);
    for (DWORD index = 0; !found && RegEnumKeyExA(usb, index, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                                        ERROR_SUCCESS;
         ++index, length = sizeof(name)) {
        const AnsiString key = UpperCase(AnsiString(name, length));
        found = key.find(vendor) != AnsiString::npos && key.find(product) != AnsiString::npos;
    }
    RegCloseKey(usb);
    return found;
}

void TinstallForm::installButtonClick()
{
    if (jobStarted_) {
        return;
    }
    if (IsVista()) {
        SetWindowPos(handle_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    lastStatus_ = {};
    const int deviceId = GetSelectedSetting()->GetInt(ParamId::InstallDriver, 0);
    SetStatusText(GetSelectedString(ParamId::OemProductName) + " Checking...");

    bool prompted = false;
    if (IsOneOf(PlugInProducts, deviceId) && deviceList_->IsProductPresent(currentProduct_.get()) == 0) {
        if (!AskForDevice(true)) {
            return;
        }
        prompted = true;
    }
    if (!prompted && IsOneOf(ReplugProducts, deviceId) && NeedsReplug()) {
        if (!AskForDevice(false)) {
            return;
        }
    }
    SetStatusText("Installing...");
    StartInstallThread(deviceId);
    WriteMarkerFile();
    BeginJobView();
}

void TinstallForm::uninstallButtonClick()
{
    if (jobStarted_) {
        return;
    }
    if (IsVista()) {
        SetWindowPos(handle_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    lastStatus_ = {};
    const int deviceId = GetSelectedSetting()->GetInt(ParamId::InstallDriver, 0);
    SetStatusText(GetSelectedString(ParamId::OemProductName) + " Uninstalling...");
    StartUninstallThread(deviceId);
    BeginJobView();
}

void TinstallForm::StartInstallThread(int deviceId)
{
    StartThread(InstallModeInstall, deviceId);
}

void TinstallForm::StartUninstallThread(int deviceId)
{
    StartThread(InstallModeUninstall, deviceId);
}

void TinstallForm::StartThread(int mode, int deviceId)
{
    if (installThread_) {
        return;
    }
    const InstallThreadClass threadClass = ChooseInstallThread(currentProduct_->GetInstallMethod(-1), deviceId, mode);
    installThread_.reset(CreateInstallThread(threadClass, currentProduct_.get(), &needReboot_, deviceList_.get()));
}

// The buttons stay disabled after the job: the job's end runs programs while messages are handled,
// and a run performs one job.
void TinstallForm::BeginJobView()
{
    if (installThread_) {
        jobStarted_ = true;
        installButton->setEnabled(false);
        uninstallButton->setEnabled(false);
        installAnimate->setVisible(animationClip_);
        productGroupBox->setEnabled(false);
    }
}

// On Vista the migration clip of the Windows folder, elsewhere the system's find-folder clip, which
// every system has.
void TinstallForm::LoadAnimation()
{
    animationClip_ = true;
    if (!IsVista()) {
        return;
    }
    const AnsiString windows = WindowsFolder();
    if (!windows.empty()) {
        animationClip_ = FileExists(windows + "\\System32\\migwiz\\progress.avi");
    }
}

bool TinstallForm::RegisterDeviceNotifications()
{
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = KsCategoryCapture;
    captureNotification_ = RegisterDeviceNotificationA(handle_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (captureNotification_ == nullptr) {
        return false;
    }
    filter.dbcc_classguid = KsCategoryBdaNetworkTuner;
    tunerNotification_ = RegisterDeviceNotificationA(handle_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return tunerNotification_ != nullptr;
}

void TinstallForm::UnregisterDeviceNotifications()
{
    for (HDEVNOTIFY* notification : {&captureNotification_, &tunerNotification_}) {
        if (*notification != nullptr) {
            UnregisterDeviceNotification(*notification);
            *notification = nullptr;
        }
    }
}

void TinstallForm::EndRunWithError(const AnsiString& text)
{
    MessageBoxA(handle_, text.c_str(), ErrorCaption, ErrorFlags);
    exit_ = 1;
}

void TinstallForm::StopAnimation()
{
    installAnimate->hide();
    productGroupBox->setEnabled(true);
}

void TinstallForm::WriteMarkerFile()
{
    const AnsiString name = currentProduct_->GetString(ParamId::System32FileFlagFileName);
    if (name.empty()) {
        return;
    }
    if (!IsPlainFileName(name)) {
        OutputDebugStringA(("refused marker file name " + name).c_str());
        return;
    }
    const int osCode = GetOsCode();
    if (osCode != OsVista64 && osCode != OsWinXP64) {
        const AnsiString windows = WindowsFolder();
        if (!windows.empty()) {
            WriteMarker(windows + "\\system32\\Drivers\\" + name);
        }
        return;
    }
    char wow64[MAX_PATH] = {};
    if (myWow64DisableWow64FsRedirection()) {
        myGetSystemWow64DirectoryA(wow64, sizeof(wow64));
        const AnsiString path = ExtractFilePath(wow64) + "system32\\Drivers\\" + name;
        WriteMarker(path);
        myWow64RevertWow64FsRedirection();
        OutputDebugStringA(path.c_str());
    } else {
        OutputDebugStringA("********** Create System File False ************");
        myGetSystemWow64DirectoryA(wow64, sizeof(wow64));
        OutputDebugStringA((ExtractFilePath(wow64) + "system32\\Drivers\\" + name).c_str());
    }
    OutputDebugStringA("**********************************");
}

void TinstallForm::InstallThreadStatus(WPARAM status)
{
    // Only the one status record is read: any other address is not ours to follow.
    if (closing_ || status != reinterpret_cast<WPARAM>(&InstallStatus)) {
        return;
    }
    const INSTALL_STATUS copy = CopyInstallStatus(&InstallStatus);
    if (copy.Done == 1 && lastStatus_.Done != 1) {
        FinishJob(copy);
    }
    if (copy.Progress != lastStatus_.Progress) {
        myProgressBar->setValue(copy.Progress);
    }
    if (std::strncmp(copy.Text, lastStatus_.Text, sizeof(copy.Text)) != 0) {
        SetStatusText(AnsiString(copy.Text, strnlen(copy.Text, sizeof(copy.Text))));
    }
    lastStatus_ = copy;
}

void TinstallForm::FinishJob(const INSTALL_STATUS& status)
{
    myProgressBar->setValue(100);
    jobSucceeded_ = status.Result == 1;
    if (installThread_) {
        installThread_->Terminate();
        installThread_->WaitFor();
        installThread_.reset();
    }
    if (status.Mode == InstallModeUninstall) {
        RefreshDeviceView();
        MakeTopmost();
        myProgressBar->setValue(0);
        SetStatusText("Uninstall Complete");
        StopAnimation();
        if (CmdLineParam::IsAutoUninstall()) {
            TopmostOff();
            RunUninstallerOnMediaCenter(true);
            TopmostOn();
        } else {
            TopmostOff();
            RunUninstallerOnMediaCenter(false);
            TopmostOn();
            if (currentProduct_->GetString(ParamId::qUnInstall_Restart) == "1") {
                needReboot_ = 1;
            }
            TopmostOff();
            MakeTopmost();
            if (!CmdLineParam::IsSilent()) {
                ShowCompleteForm(InstallModeUninstall);
            }
        }
    } else {
        myProgressBar->setValue(100);
        SetStatusText(status.Result == 1 ? "Complete" : "Complete with error");
        StopAnimation();
        if (CmdLineParam::IsAutoInstall()) {
            TopmostOff();
            RunCodecSetupOnMediaCenter(true);
            TopmostOn();
            if (GetSelectedSetting()->GetInt(ParamId::ShowDrvInstCompleteMsg, 0) == 1 ||
                GetSelectedSetting()->GetInt(ParamId::ShowRestartPC, 0) == 1) {
                TopmostOff();
                MakeTopmost();
                if (!CmdLineParam::IsSilent()) {
                    ShowCompleteForm(InstallModeInstall);
                }
            }
        } else {
            TopmostOff();
            RunCodecSetupOnMediaCenter(false);
            TopmostOn();
            if (currentProduct_->GetString(ParamId::qInstall_Restart) == "1") {
                needReboot_ = 1;
            }
            if (!CmdLineParam::IsSilent()) {
                TopmostOff();
                MakeTopmost();
                ShowCompleteForm(InstallModeInstall);
            }
        }
    }
    exit_ = 1;
}

void TinstallForm::ShowCompleteForm(int mode)
{
    TinstallCompleteForm form(this, GetSelectedSetting(), &commandLine_, &needReboot_, mode);
    ExecModal(form);
}

bool TinstallForm::RunCodecSetupOnMediaCenter(bool automatic)
{
    return IsMediaCenter() && RunCodecSetup(automatic);
}

bool TinstallForm::RunCodecSetup(bool automatic)
{
    const AnsiString name = currentProduct_->GetCodecSetupName(-1);
    AnsiString arguments;
    if (automatic) {
        arguments = "/s" + SetupLogSwitch(name, "qInstall.log");
    }
    const AnsiString program = ToolFolderProgram(name);
    if (program.empty() || !FileExists(program)) {
        return false;
    }
    AnsiString commandLine = "\"" + program + "\" ";
    if (!arguments.empty()) {
        commandLine += " " + arguments;
    }
    if (automatic) {
        RunAndWait(commandLine, &running_, 0);
        return true;
    }
    const bool wasVisible = isVisible();
    hide();
    RunAndWait(commandLine, &running_, 0);
    setVisible(wasVisible);
    return true;
}

void TinstallForm::RunUninstallerOnMediaCenter(bool automatic)
{
    if (!IsMediaCenter()) {
        return;
    }
    AnsiString arguments = currentProduct_->GetString(ParamId::UnAp0Param);
    if (automatic) {
        arguments += " /s" + SetupLogSwitch(currentProduct_->GetString(ParamId::Ap0), "qUnInstall.log");
    }
    const AnsiString program = ToolFolderProgram(currentProduct_->GetString(ParamId::UnAp0));
    if (program.empty() || !FileExists(program)) {
        return;
    }
    AnsiString commandLine = "\"" + program + "\" ";
    if (!arguments.empty()) {
        commandLine += " /r " + arguments;
    }
    RunAndWait(commandLine, &running_, 0);
}

void TinstallForm::Timer1Timer()
{
    // Message boxes of the step handle timer events too: those do nothing.
    if (inTimer_) {
        return;
    }
    inTimer_ = true;
    RunTimerStep();
    inTimer_ = false;
}

void TinstallForm::RunTimerStep()
{
    if (exit_ != 0) {
        if (!installThread_) {
            close();
        }
        return;
    }
    if (automaticJobDone_ != 0) {
        return;
    }
    automaticJobDone_ = 1;
    if (IsAutomaticRun() && deviceIdUnmatched_) {
        EndRunWithError("No product of drvInstall.ini has the device ID " + IntToStr(CmdLineParam::GetDeviceId()) +
                        ": nothing was installed or uninstalled.");
        return;
    }
    if (CmdLineParam::IsAutoInstall()) {
        installButtonClick();
    } else if (CmdLineParam::IsAutoUninstall()) {
        uninstallButtonClick();
    }
    // Nothing else would end a hidden run.
    if (CmdLineParam::IsSilent() && !jobStarted_) {
        const AnsiString job = CmdLineParam::IsAutoInstall() ? "install" : "uninstall";
        EndRunWithError(IsAutomaticRun() ? "The " + job + " of " + GetSelectedString(ParamId::OemProductName) +
                                               " could not start."
                                         : AnsiString("A silent run needs 1 (install) or 0 (uninstall)."));
    }
}

void TinstallForm::exitButtonClick()
{
    exit_ = 1;
}

void TinstallForm::WMDeviceChange(WPARAM event)
{
    const bool refresh = event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE ||
                         (event == DBT_DEVNODES_CHANGED && deviceList_->IsProductPresent(currentProduct_.get()) == 0);
    if (!refresh) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RefreshDeviceView();
    QApplication::restoreOverrideCursor();
}

void TinstallForm::closeEvent(QCloseEvent* event)
{
    Timer1->stop();
    event->accept();
    emit RunEnded();
}

int RunInstallForm()
{
    // An installer that runs us silently learns of a failure only from the exit code.
    const auto exitCode = [](const TinstallForm& form) { return CmdLineParam::IsSilent() && !form.JobSucceeded() ? 1 : 0; };
    TinstallForm form;
    if (form.ProgramEnded()) {
        return 1;  // the usage box: the parameters name no job the tool can do
    }
    QEventLoop loop;
    QObject::connect(&form, &TinstallForm::RunEnded, &loop, &QEventLoop::quit);
    if (!CmdLineParam::IsSilent()) {
        form.show();
    }
    loop.exec();
    return exitCode(form);
}
