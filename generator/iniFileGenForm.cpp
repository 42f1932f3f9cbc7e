/*
 * Builds the dialog and moves settings between the controls, the working setting in installView_
 * and the database. The constructor makes the widgets, then the two views, and runs FormCreate
 * last, which needs them all. Choosing a product fills the combo box, and the chosen name leads
 * through hwSettingTypeComboBoxChange to ShowSetting, which loads the setting into the view and
 * then the controls. The way back is StoreControls followed by the decoder view's StoreToSetting,
 * which OK, Gen Ini File and Add New Setting run before they use the setting.
 */
#include "iniFileGenForm.h"

#include <algorithm>
#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>

#include <windows.h>

#include <vcl/Dialogs.h>
#include <vcl/Forms.h>
#include <vcl/IniFiles.h>

#include "Doruruved.h"
#include "FormControls.h"
#include "GTuner_Db.h"
#include "IniGenFiles.h"
#include "ParamId.h"
#include "QtModal.h"
#include "SettingDbPassword.h"
#include "passwordForm.h"

namespace {

constexpr int FormWidth = 1300;    // width of the page control
constexpr int WindowWidth = 1000;  // the window fits a 1024x768 screen and scrolls the page control
constexpr int SheetHeight = 550;   // height of a tab sheet of the page control
// Extra height of the page scroll area, so that its horizontal scroll bar does not cover the
// bottom of the page control.
constexpr int ScrollBarRoom = 20;
constexpr int ColumnWidth = 420;
constexpr int ProductRows = 15;    // product radio buttons per column
constexpr int ProductAreaWidth = 390;  // three columns of product radio buttons; more scroll

// The area gets no frame and an unfilled viewport, so that the parent's background shows through
// it.
QScrollArea* MakeScrollArea(QWidget* parent, const char* name, QRect place)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setGeometry(place);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

QWidget* MakeSheet(QTabWidget* pages, const char* name, const char* caption)
{
    auto* sheet = new QWidget;
    sheet->setObjectName(name);
    // addTab makes the page control the owner of the sheet and puts it last, so the order of the
    // calls is the order of the tabs.
    pages->addTab(sheet, caption);
    return sheet;
}

}  // namespace

TiniGenForm::TiniGenForm(HwSettingIO* setting, QWidget* owner)
    : QDialog(owner), tunerModuleList_("TunerModuleList", 3028)
{
    setObjectName("iniGenForm");
    setWindowTitle("Driver Install Ini File Generation Form");
    auto* pageScrollArea = MakeScrollArea(this, "pageScrollArea", QRect(0, 0, WindowWidth, SheetHeight + 40 + ScrollBarRoom));
    installPageControl = MakeControl<QTabWidget>(this, "installPageControl", {}, 0, 0, FormWidth, SheetHeight + 40);
    pageScrollArea->setWidget(installPageControl);
    optionTabSheet = MakeSheet(installPageControl, "optionTabSheet", "qInstallTools Option");
    shortCutTabSheet = MakeSheet(installPageControl, "shortCutTabSheet", "InstallShield ShortCut");
    appSettingTabSheet = MakeSheet(installPageControl, "appSettingTabSheet", "App Setting Ini");
    ProductTabSheet = MakeSheet(installPageControl, "ProductTabSheet", "Product");
    avDecoderTabSheet = MakeSheet(installPageControl, "avDecoderTabSheet", "AV Decoder");
    testProgramTabSheet = MakeSheet(installPageControl, "testProgramTabSheet", "Test Program");
    infDataTabSheet = MakeSheet(installPageControl, "infDataTabSheet", "Inf Data");
    apInstallTabSheet = MakeSheet(installPageControl, "apInstallTabSheet", "Ap Install");

    // QRect::bottom is y plus height minus 1. The area is 550 + 40 + 20 = 610 high, so its bottom
    // is 609, the buttons start at 621 and the window is 661 high.
    const int buttonTop = pageScrollArea->geometry().bottom() + 12;
    genIniFileButton =
        MakeControl<QPushButton>(this, "genIniFileButton", "Gen Ini File", WindowWidth - 400, buttonTop, 110, 28);
    ExitButton = MakeControl<QPushButton>(this, "ExitButton", "Exit", WindowWidth - 270, buttonTop, 110, 28);
    okButton = MakeControl<QPushButton>(this, "okButton", "OK", WindowWidth - 140, buttonTop, 110, 28);
    setFixedSize(WindowWidth, buttonTop + 40);

    // The product radio buttons take the left of the product sheet, in a scroll area of their own.
    productScrollArea = MakeScrollArea(ProductTabSheet, "productScrollArea", QRect(0, 0, ProductAreaWidth, SheetHeight));
    productScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Controls placed on this sheet start to the right of the product buttons, which end at 390,
    // and below the setting group box, which ends at 10 + 175 = 185. It has to be set before the
    // first NextPlace for the sheet.
    StartPlacing(ProductTabSheet, QPoint(400, 200));
    settingInfoGroupBox =
        MakeControl<QGroupBox>(ProductTabSheet, "settingInfoGroupBox", "Setting Inforamtion", 400, 10, 890, 175);
    // Starts to the right of the four buttons, which end at 330 + 140 = 470.
    StartPlacing(settingInfoGroupBox, QPoint(480, 25));
    hwSettingTypeComboBox = MakeControl<QComboBox>(settingInfoGroupBox, "hwSettingTypeComboBox", {}, 10, 25, 300, 22);
    hwSettingTypeComboBox->setEditable(true);
    // Typed text does not become an entry, so the list holds just the names that
    // product_RadioButtonClick puts there.
    hwSettingTypeComboBox->setInsertPolicy(QComboBox::NoInsert);
    newSettingNameEdit = MakeControl<QLineEdit>(settingInfoGroupBox, "newSettingNameEdit", {}, 10, 60, 300, 22);
    addNewSettingButton =
        MakeControl<QPushButton>(settingInfoGroupBox, "addNewSettingButton", "Add New Setting", 330, 25, 140, 26);
    deleteSettingButton =
        MakeControl<QPushButton>(settingInfoGroupBox, "deleteSettingButton", "Delete Setting", 330, 60, 140, 26);
    saveDbToFileButton =
        MakeControl<QPushButton>(settingInfoGroupBox, "saveDbToFileButton", "Save Data Base", 330, 95, 140, 26);
    readFromIniButton =
        MakeControl<QPushButton>(settingInfoGroupBox, "readFromIniButton", "Read From Ini File", 330, 130, 140, 26);
    OpenDialog1 = std::make_unique<TOpenDialog>();

    // These need the sheets and the places set above. Their order also matters for the layout,
    // because NextPlace hands out places in the order of the calls.
    BuildControls();
    BuildProductLists();
    BuildApInstallTab();
    BuildUntiedControls();
    BuildInfDataTab();
    BuildDecoderTab();

    const auto makeList = [this](const char* name, const char* label) {
        return MakeCaptionedControl<QComboBox>(ProductTabSheet, name, label, NextPlace(ProductTabSheet, 24), 22);
    };
    // These lists take the places left on the product sheet after the controls built above.
    companyComboBox = makeList("companyComboBox", "OEM Company Name");
    m_tunerModuleComboBox = makeList("m_tunerModuleComboBox", "Tuner Module Name");
    dvbtChTypeComboBox = makeList("dvbtChTypeComboBox", "DVBT Ch Type");
    atscChTypeComboBox = makeList("atscChTypeComboBox", "ATSC Ch Type");
    QPoint place = NextPlace(ProductTabSheet, 24);
    dummyDrvInstallCheckBox = MakeControl<QCheckBox>(ProductTabSheet, "dummyDrvInstallCheckBox", "Dummy Driver Install",
                                                     place.x(), place.y(), 200, 20);
    place = NextPlace(shortCutTabSheet, 22);
    installDriverIDLabel = MakeControl<QLabel>(shortCutTabSheet, "installDriverIDLabel", {}, place.x(), place.y(), 400, 18);
    place = NextPlace(shortCutTabSheet, 22);
    InstallDriverIDText = MakeControl<QLabel>(shortCutTabSheet, "InstallDriverIDText", {}, place.x(), place.y(), 400, 18);

    connect(genIniFileButton, &QPushButton::clicked, this, [this] { genIniFileButtonClick(genIniFileButton); });
    connect(ExitButton, &QPushButton::clicked, this, [this] { ExitButtonClick(ExitButton); });
    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClick(okButton); });
    connect(addNewSettingButton, &QPushButton::clicked, this, [this] { addNewSettingButtonClick(addNewSettingButton); });
    connect(deleteSettingButton, &QPushButton::clicked, this, [this] { deleteSettingButtonClick(deleteSettingButton); });
    connect(saveDbToFileButton, &QPushButton::clicked, this, [this] { saveDbToFileButtonClick(saveDbToFileButton); });
    connect(readFromIniButton, &QPushButton::clicked, this, [this] { readFromIniButtonClick(readFromIniButton); });
    // Fires for typed text as well as for a picked entry, so code that fills the box blocks its
    // signals.
    connect(hwSettingTypeComboBox, &QComboBox::currentTextChanged, this,
            [this] { hwSettingTypeComboBoxChange(hwSettingTypeComboBox); });
    connect(dummyDrvInstallCheckBox, &QCheckBox::toggled, this,
            [this] { dummyDrvInstallCheckBoxClick(dummyDrvInstallCheckBox); });

    {
        GTuner_Db tuners;
        tuners.FillTunerList(&tunerModuleList_);
    }
    installView_ = std::make_unique<ApDrvInstall_HwSetting>(setting);
    decoderView_ = std::make_unique<StreamFilterList>(false, setting);
    // Must be set before FormCreate, whose ShowSetting call reaches LoadDecoderChoice and uses
    // this pointer without a test.
    shownStreamSet_ = decoderView_->GetProgramStream();

    FormCreate(this);
}

TiniGenForm::~TiniGenForm()
{
    FormDestroy(this);
}

void TiniGenForm::StartPlacing(QWidget* container, QPoint origin)
{
    // Overwrites an earlier cursor of the container, so placing starts afresh. The right edge
    // begins at the origin and grows with the controls.
    placeCursors_[container] = PlaceCursor{origin, origin.y(), origin.x()};
}

// Returns the place for one control and moves the cursor down by the height. On a tab sheet with
// the default start and rows of 22, y runs 10, 32 and so on to 516; the 25th row would end at 560,
// past the limit of 540, so it goes to the top of a new column at x = 10 + 405 + 15 = 430.
QPoint TiniGenForm::NextPlace(QWidget* container, int height, int width)
{
    const bool groupBox = qobject_cast<QGroupBox*>(container) != nullptr;
    // try_emplace leaves a cursor from StartPlacing as it is and makes the default one just on the
    // first use of a container.
    PlaceCursor& cursor =
        placeCursors_.try_emplace(container, PlaceCursor{QPoint(10, groupBox ? 20 : 10), groupBox ? 20 : 10, 10})
            .first->second;
    // The height of a group box is read at each call, so the size it has at that moment decides
    // where its columns break.
    const int bottom = groupBox ? container->height() - 8 : SheetHeight - 10;
    // The second test keeps a control that is taller than the container at the top of its column,
    // where moving it to another column would not help.
    if (cursor.next.y() + height > bottom && cursor.next.y() > cursor.top) {
        cursor.next = QPoint(cursor.columnRight + 15, cursor.top);
    }
    const QPoint place = cursor.next;
    cursor.next.ry() += height;
    cursor.columnRight = std::max(cursor.columnRight, place.x() + width);
    return place;
}

bool TiniGenForm::IsOkPressed() const
{
    return okPressed_;
}

HwSettingIO* TiniGenForm::GetHwSettingIO()
{
    return installView_->GetHwSettingIO();
}

// Fills the form for the setting given to the constructor. The lists and the database come first,
// because ShowSetting loads the controls and clears marks in the database.
void TiniGenForm::FormCreate(QObject*)
{
    // Qt shows the texts of every language; the caption edits need no character set.
    FillFixedLists();
    for (int i = 0; i < tunerModuleList_.GetCount(); ++i) {
        m_tunerModuleComboBox->addItem(tunerModuleList_.GetNameAt(i));
    }
    database_ = std::make_unique<TavikDbFile>(GetSettingDbPassword());

    HwSettingIO* setting = GetHwSettingIO();
    currentProduct_ = installView_->GetInt(ParamId::InstallDriver, setting->GetHardwareId());
    // A setting without an install driver gets its own hardware id, both as the current product
    // and in the setting itself.
    if (currentProduct_ == 0) {
        currentProduct_ = setting->GetHardwareId();
        installView_->SetString(ParamId::InstallDriver, IntToStr(currentProduct_));
    }
    {
        // Without the blocker the new text would run hwSettingTypeComboBoxChange, which could
        // replace the given setting with a database one of the same name.
        const QSignalBlocker blocker(hwSettingTypeComboBox);
        hwSettingTypeComboBox->setEditText(setting->GetName());
    }
    ShowSetting(setting);
    decoderView_->ApplySetting(setting);
    RefreshDecoderLists();
    AddProductRadioButtons();
}

void TiniGenForm::AddProductRadioButtons()
{
    const int rowHeight = (SheetHeight - 50) / ProductRows;
    const int hardwareId = GetHwSettingIO()->GetHardwareId();
    // Rounds up to whole columns: 31 products give (31 + 14) / 15 = 3 columns, and the panel
    // becomes 3 * 120 + 15 = 375 wide, which fits the 390 of the scroll area.
    const int columns = (static_cast<int>(database_->GetAllProducts().size()) + ProductRows - 1) / ProductRows;
    auto* panel = new QWidget;
    panel->setObjectName("productButtonPanel");
    panel->resize(columns * 120 + 15, ProductRows * rowHeight + installPageControl->y() + 10);
    int n = 0;
    for (const auto& entry : database_->GetAllProducts()) {
        const int id = entry.first;
        auto* button = new QRadioButton(panel);
        button->setObjectName(QString("productRadioButton%1").arg(id));
        // Fills the columns from top to bottom. Rows are (550 - 50) / 15 = 33 apart, so with the
        // page control at y 0 the button with n = 16 stands at x 135 and y 43.
        button->setGeometry((n / ProductRows) * 120 + 15, (n % ProductRows) * rowHeight + installPageControl->y() + 10,
                            110, 20);
        button->setText(QString("%1 (%2)").arg(GetModelName(id)).arg(id));
        button->setProperty("Tag", id);
        // Checked before the signal is connected, so building the buttons loads nothing from the
        // database. For install driver 1000 the product with the setting's hardware id is checked.
        button->setChecked((currentProduct_ == 1000 && id == hardwareId) || currentProduct_ == id);
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked) {
                product_RadioButtonClick(button);
            }
        });
        productRadioButtons_.push_back(button);
        ++n;
    }
    productScrollArea->setWidget(panel);
    // Has to follow setWidget, which turns the background filling of the panel on.
    panel->setAutoFillBackground(false);  // the panel shows the sheet behind it
    FollowCheckedProductButton();
}

void TiniGenForm::FollowCheckedProductButton()
{
    // A setting of no database product (a dummy install, 1000) is listed under the product whose
    // button is checked, so that adding and deleting work on what the form shows.
    for (QRadioButton* button : productRadioButtons_) {
        // Product buttons share one parent and so exclude each other, which leaves at most one
        // match. With none checked, currentProduct_ keeps its value.
        if (button->isChecked()) {
            currentProduct_ = button->property("Tag").toInt();
        }
    }
}

void TiniGenForm::FormDestroy(QObject*)
{
    decoderView_.reset();
    installView_.reset();
    database_.reset();
    // The stream set came from decoderView_, which is gone by now.
    shownStreamSet_ = nullptr;
}

// Makes the sender's product the current one, lists its settings and shows the marked one. It is
// also called directly by ClickProductRadioButton to read the list anew after a change of the
// database.
void TiniGenForm::product_RadioButtonClick(QObject* sender)
{
    auto* button = qobject_cast<QRadioButton*>(sender);
    if (button == nullptr) {
        return;
    }
    database_->SetDbHwSelected(-1, 0);
    currentProduct_ = button->property("Tag").toInt();
    database_->SetDbHwSelected(currentProduct_, 1);

    {
        // Clearing and refilling would signal a new text again and again. The box stays silent
        // until it is complete, and the handler is then called once below.
        const QSignalBlocker blocker(hwSettingTypeComboBox);
        hwSettingTypeComboBox->clear();
        int selected = 0;
        if (const TavikDbFile::ProductSettings* settings = database_->GetProductSettings(currentProduct_)) {
            for (const auto& [name, setting] : *settings) {
                // A setting whose mark is empty counts as selected too, since just "0" is
                // excluded. The last match wins, and without one the first entry is taken. The
                // count before addItem is the index that the entry will get.
                if (AnsiString(setting->GetString(ParamId::Db_Selected)) != "0") {
                    selected = hwSettingTypeComboBox->count();
                }
                hwSettingTypeComboBox->addItem(QString::fromStdString(name));
            }
        }
        hwSettingTypeComboBox->setCurrentIndex(selected);
    }
    hwSettingTypeComboBoxChange(hwSettingTypeComboBox);
}

// Looks the text up among the current product's settings. For a name that is not found, the
// working setting is kept and shown again.
void TiniGenForm::hwSettingTypeComboBoxChange(QObject*)
{
    HwSettingIO* setting = database_->Find(currentProduct_, hwSettingTypeComboBox->currentText().toStdString().c_str());
    if (setting != nullptr) {
        decoderView_->ApplySetting(setting);
    }
    ShowSetting(setting);
    RefreshDecoderLists();
}

QString TiniGenForm::MakeCaption(const HwSettingIO* shown) const
{
    const std::string caption = std::string(shown->GetString(ParamId::OemProductName)) + " (" + shown->GetName() +
                                ") Ini Form" + "  (" + MakeBuildDateStamp(__DATE__) + "/" + __TIME__ + ") ";
    return QString::fromStdString(caption);
}

// Puts a setting on the form and marks it as the selected one of its product. A null setting skips
// the marking and the reload, and the controls are then loaded from the working setting as it is.
void TiniGenForm::ShowSetting(HwSettingIO* setting)
{
    if (setting != nullptr) {
        // The old marks go first; in the other order this would take away the mark set on the next
        // line.
        ClearSelectedSettings(*database_, setting->GetHardwareId());
        setting->SetString(ParamId::Db_Selected, "1");
        // A setting from elsewhere is loaded into the view, while the view's own setting needs no
        // loading and the view is just rebuilt on it.
        if (setting != GetHwSettingIO()) {
            installView_->Reload(setting);
        } else {
            installView_->Rebuild();
        }
        setWindowTitle(MakeCaption(setting));
    }
    newSettingNameEdit->setText(hwSettingTypeComboBox->currentText());
    LoadDecoderChoice();
    LoadControls(GetHwSettingIO());
}

// Returns just after an accepted login, so callers need no test of their own. The entered user
// name goes back into the working setting.
void TiniGenForm::LoginGate()
{
    TpasswordForm login(this, installView_->GetString(ParamId::passwordName));
    ExecModal(login);
    installView_->SetString(ParamId::passwordName, login.GetUserName());
    if (!login.IsAccepted()) {
        std::exit(0);
    }
}

void TiniGenForm::genIniFileButtonClick(QObject*)
{
    LoginGate();
    HwSettingIO* setting = GetHwSettingIO();
    // The controls and the decoder selection are stored first, because the files are generated
    // from the working setting and not from the form.
    StoreControls(setting);
    decoderView_->StoreToSetting(setting);
    GenerateIniFiles(*installView_, newSettingNameEdit->text().toStdString());
}

void TiniGenForm::okButtonClick(QObject*)
{
    LoginGate();
    HwSettingIO* setting = GetHwSettingIO();
    setting->SetName(newSettingNameEdit->text().toStdString().c_str());
    StoreControls(setting);
    decoderView_->StoreToSetting(setting);
    // Set before accept, which ends the dialog's modal loop and lets the caller ask IsOkPressed.
    okPressed_ = true;
    accept();
}

void TiniGenForm::ExitButtonClick(QObject*)
{
    reject();
}

// Stores the form as a setting of the current product under the name in newSettingNameEdit. If the
// name is taken and the user does not confirm, neither the working setting nor the database is
// touched.
void TiniGenForm::addNewSettingButtonClick(QObject*)
{
    const std::string name = newSettingNameEdit->text().toStdString();
    if (database_->Find(currentProduct_, name.c_str()) != nullptr &&
        MessageBoxA(nullptr, "Setting Name Already Exist, Overwrite it?", "Warn",
                    MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST) != IDOK) {
        return;
    }
    HwSettingIO* setting = GetHwSettingIO();
    StoreControls(setting);
    decoderView_->StoreToSetting(setting);
    setting->SetName(name.c_str());
    database_->AddOrUpdate(currentProduct_, setting);
    // ClickProductRadioButton rebuilds the list and selects by this mark, so it has to be set
    // first for the new setting to come up.
    MarkSelectedSetting(*database_, currentProduct_, name);
    ClickProductRadioButton();
}

void TiniGenForm::deleteSettingButtonClick(QObject*)
{
    // The name comes from the combo box and not from newSettingNameEdit, and the deletion is not
    // confirmed by the user.
    database_->Delete(currentProduct_, hwSettingTypeComboBox->currentText().toStdString().c_str());
    ClickProductRadioButton();
}

// Calls the handler directly, because the button is normally checked already and checking it again
// would signal nothing. If no button belongs to the current product, nothing happens.
void TiniGenForm::ClickProductRadioButton()
{
    for (QRadioButton* button : productRadioButtons_) {
        if (button->property("Tag").toInt() == currentProduct_) {
            product_RadioButtonClick(button);
            return;
        }
    }
}

void TiniGenForm::saveDbToFileButtonClick(QObject*)
{
    // Rewriting every product's settings needs the same login as handing one out.
    LoginGate();
    try {
        database_->Save();
    } catch (const std::exception& error) {
        Application->ShowException(error);
    }
}

void TiniGenForm::dummyDrvInstallCheckBoxClick(QObject*)
{
    // Changes just the text shown. Without the tick it is the hardware id of the working setting.
    const int id = dummyDrvInstallCheckBox->isChecked() ? 1000 : GetHwSettingIO()->GetHardwareId();
    InstallDriverIDText->setText(QString("qInstallTools   ID: %1").arg(id));
}

void TiniGenForm::readFromIniButtonClick(QObject*)
{
    // The first use in the program's run opens the dialog in the program's folder; later ones
    // where the dialog was left.
    static bool folderSet = false;
    OpenDialog1->DefaultExt = "ini";
    OpenDialog1->FileName = "__setup.ini";
    if (!folderSet) {
        OpenDialog1->InitialDir = GetProgramFolder();
        folderSet = true;
    }
    if (OpenDialog1->Execute()) {
        ReadFromIniFile(OpenDialog1->FileName);
    }
}

// Tells the two file kinds apart by a section named exactly "InstallData". Otherwise the first
// section with a nonzero InstallDriver supplies the setting. If no product number is found,
// nothing is copied and the working setting is shown again.
void TiniGenForm::ReadFromIniFile(const AnsiString& path)
{
    TIniFile ini(path);
    TStringList sections;
    ini.ReadSections(&sections);

    int product = 0;
    std::unique_ptr<HwSettingIO> read;
    bool perProduct = false;
    for (int i = 0; i < sections.Count(); ++i) {
        perProduct = perProduct || sections.Strings(i) == "InstallData";
    }
    if (perProduct) {
        product = ini.ReadInteger("__Info", "InstallDriver", 0);
        read = std::make_unique<HwSettingIO>(&ini, product, product);
    } else {
        // "__info" of a generated file carries InstallDriver too, but only the setup programs' keys.
        for (int i = 0; i < sections.Count() && product == 0; ++i) {
            if (UpperCase(sections.Strings(i)) == "__INFO") {
                continue;
            }
            product = ini.ReadInteger(sections.Strings(i), "InstallDriver", 0);
            if (product != 0) {
                read = std::make_unique<HwSettingIO>(&ini, sections.Strings(i));
            }
        }
    }

    HwSettingIO* setting = GetHwSettingIO();
    if (product != 0) {
        currentProduct_ = product;
        // A dummy install has no button of its own: with InstallDriver 1000 and hardware id 7, the
        // button of product 7 is checked.
        const int listed = product == 1000 ? read->GetHardwareId() : product;
        for (QRadioButton* button : productRadioButtons_) {
            if (button->property("Tag").toInt() == listed) {
                // If the button was not checked yet, this runs product_RadioButtonClick and puts a
                // database setting on the form. That is why the read setting is copied in
                // afterwards.
                button->setChecked(true);
                break;
            }
        }
        // currentProduct_ may hold 1000 or a number without a button here, and this replaces it by
        // the product of the checked button.
        FollowCheckedProductButton();
        setting->CopyFrom(read.get());
    }
    ShowSetting(setting);
    decoderView_->ApplySetting(setting);
    RefreshDecoderLists();
    // ShowSetting has set this edit to the combo box text, so the path must be written last to
    // stay as the proposed name.
    newSettingNameEdit->setText(QString::fromStdString(path));
}
