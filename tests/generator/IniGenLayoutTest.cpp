// The generator form's layout: a screenshot of every tab under the build folder, and checks that no
// control overlaps another or leaves its group box or tab.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>

#include <set>
#include <string>

#include "IniGenFormFixture.h"
#include "SettingDbArchive.h"
#include "SettingDbPassword.h"

namespace {

// Picks the widget kinds that ExpectTidy measures. qobject_cast also accepts derived classes, so
// QAbstractButton covers push buttons, check boxes and radio buttons. A plain QWidget is not in
// the list, and since the search goes on only from collected controls, what lies inside one is not
// reached either.
bool IsPlacedControl(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QGroupBox*>(widget) != nullptr ||
           qobject_cast<const QListWidget*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QTabWidget*>(widget) != nullptr || qobject_cast<const QScrollArea*>(widget) != nullptr;
}

std::string NameOf(const QWidget* widget)
{
    // Failure messages use the object name first, then a label's text, then the class name. An
    // unnamed label showing Port is reported as label "Port", an unnamed line edit as QLineEdit.
    const QString name = widget->objectName();
    if (!name.isEmpty()) {
        return name.toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return "label \"" + label->text().toStdString() + "\"";
    }
    return widget->metaObject()->className();
}

// Declared ahead because the two functions call each other: ExpectTidy compares the controls of
// one container, and ExpectTidyInside opens those that hold further controls. The recursion ends
// at a control that is no group box, tab widget or scroll area.
void ExpectTidy(QWidget* container, const std::string& where);

// Group boxes, the pages of tab widgets and what scroll areas show are checked like their container.
void ExpectTidyInside(QWidget* control)
{
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        ExpectTidy(group, "group \"" + group->title().toStdString() + "\"");
    }
    if (auto* pages = qobject_cast<QTabWidget*>(control)) {
        // A page that is not current is hidden and may not be laid out yet, so each one is made
        // current and the pending events are run before its geometry is read. The last page stays
        // current afterwards.
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QApplication::processEvents();
            ExpectTidy(pages->widget(page), "page \"" + pages->tabText(page).toStdString() + "\"");
        }
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(control)) {
        // The direct children of a tab widget are Qt's own tab bar and page stack, which
        // IsPlacedControl rejects. ExpectTidy would find nothing to check there, so the tab widget
        // goes through the page loop above instead.
        if (qobject_cast<QTabWidget*>(scroll->widget()) != nullptr) {
            ExpectTidyInside(scroll->widget());
        } else {
            // The scroll area must have a widget set, since ExpectTidy dereferences what it is
            // given.
            ExpectTidy(scroll->widget(), "scroll area " + NameOf(scroll));
        }
    }
}

// Every control of the container lies inside it and clear of its siblings.
void ExpectTidy(QWidget* container, const std::string& where)
{
    QList<QWidget*> controls;
    // Geometry is relative to the parent, so only direct children can be compared with each other
    // and with the container's rect, which starts at 0,0. Deeper levels are left to the recursion.
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // isHidden tells whether the widget itself is hidden, not whether a parent is. Controls
        // that share a place while only one of them is shown therefore do not count as
        // overlapping.
        if (IsPlacedControl(child) && !child->isHidden()) {
            controls << child;
        }
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect place = controls[i]->geometry();
        // Touching the edge is allowed: in a container 100 wide, a control at x 0 with width 100
        // passes, and at x 1 it leaves by one pixel.
        EXPECT_TRUE(container->rect().contains(place))
            << NameOf(controls[i]) << " leaves " << where << " (" << place.x() << "," << place.y() << " "
            << place.width() << "x" << place.height() << ")";
        // Starting at i + 1 checks each pair once and never a control against itself. Neighbours
        // may touch: one at x 0 with width 50 covers 0 to 49, so the next may start at 50.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(place.intersects(controls[j]->geometry()))
                << NameOf(controls[i]) << " overlaps " << NameOf(controls[j]) << " in " << where;
        }
        ExpectTidyInside(controls[i]);
    }
}

class IniGenLayoutTest : public IniGenFormTest {};

TEST_F(IniGenLayoutTest, EveryTabIsTidyAndItsScreenshotIsSaved)
{
    auto form = Open();
    const QDir folder(QString(SCREENSHOT_DIR));
    // mkpath also creates missing parents and succeeds when the folder exists. The test stops here
    // on failure, since no screenshot could be saved.
    ASSERT_TRUE(folder.mkpath("."));
    for (int tab = 0; tab < form->installPageControl->count(); ++tab) {
        form->installPageControl->setCurrentIndex(tab);
        QApplication::processEvents();
        const std::string title = form->installPageControl->tabText(tab).toStdString();
        // Adds the tab's title to the failures reported in this round, including those from the
        // nested checks.
        SCOPED_TRACE(title);
        ExpectTidy(form->installPageControl->widget(tab), "tab \"" + title + "\"");

        // Tabs are numbered from 1 and spaces become underscores: index 2 with the title My Tab
        // gives generator-tab-3-My_Tab.png.
        const QString file = folder.filePath(QString("generator-tab-%1-%2.png")
                                                 .arg(tab + 1)
                                                 .arg(QString::fromStdString(title).replace(' ', '_')));
        EXPECT_TRUE(form->grab().save(file)) << file.toStdString();
    }
}

// The text of a label or button fits its control; the product radio buttons have a fixed width.
bool Clipped(const QWidget* widget)
{
    if (widget->objectName().startsWith("productRadioButton")) {
        return false;
    }
    // Push buttons are measured by their text plus 6 pixels, because their size hint also includes
    // the style's padding. A text 50 wide needs a button of at least 56. This must come before the
    // general test below, which would match push buttons too.
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->fontMetrics().horizontalAdvance(button->text()) + 6 > button->width();
    }
    const bool captioned = qobject_cast<const QLabel*>(widget) != nullptr ||
                           qobject_cast<const QAbstractButton*>(widget) != nullptr;
    // For labels, check boxes and radio buttons the size hint is the measure, as it includes the
    // indicator beside the text. Other widgets, such as edits, are never reported.
    return captioned && widget->sizeHint().width() > widget->width();
}

void ExpectNoCaptionClipped(TiniGenForm* form)
{
    for (int tab = 0; tab < form->installPageControl->count(); ++tab) {
        form->installPageControl->setCurrentIndex(tab);
        QApplication::processEvents();
        for (const QWidget* control : form->installPageControl->widget(tab)->findChildren<QWidget*>()) {
            // isVisibleTo leaves out controls that are hidden themselves or through a parent below
            // the form. The pages of the other tabs are hidden in that way, which is why the tab
            // is made current first.
            if (control->isVisibleTo(form)) {
                EXPECT_FALSE(Clipped(control)) << NameOf(control) << " is " << control->width() << " wide, its text needs "
                                               << control->sizeHint().width();
            }
        }
    }
}

TEST_F(IniGenLayoutTest, NoCaptionIsClipped)
{
    auto form = Open();
    ExpectNoCaptionClipped(form.get());
}

// A settings database of many products: one setting each, products 1 to count.
class IniGenManyProductsTest : public IniGenLayoutTest, public ::testing::WithParamInterface<int> {};

TEST_P(IniGenManyProductsTest, TheFormStaysTidyAndFitsTheScreen)
{
    std::string member;
    for (int product = 1; product <= GetParam(); ++product) {
        // For a count of 2 the member holds section [S1] with InstallDriver=1 and section [S2]
        // with InstallDriver=2.
        member += "[S" + std::to_string(product) + "]\r\nInstallDriver=" + std::to_string(product) + "\r\n";
    }
    // The archive has to be in place before Open, so that the form starts with these products.
    machine->files().write(ArchivePath, WriteArchiveMember({}, "qSettingDb.ini", member, DefaultSettingDbPassword));
    auto form = Open();
    // Without a button for the highest product, the checks below would measure a form that lacks
    // the products they are about.
    ASSERT_NE(ProductButton(*form, GetParam()), nullptr);

    const QSize screen(1024, 768);
    // frameGeometry includes the window frame, so the title bar and borders count towards the
    // limit.
    EXPECT_LE(form->frameGeometry().width(), screen.width());
    EXPECT_LE(form->frameGeometry().height(), screen.height());
    ExpectTidy(form.get(), "the form");
    ExpectNoCaptionClipped(form.get());
}

// The function supplies the last part of each test's name, such as Products46. It must be unique
// and free of punctuation for GoogleTest to accept it.
INSTANTIATE_TEST_SUITE_P(ProductCounts, IniGenManyProductsTest, ::testing::Values(46, 80),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Products" + std::to_string(info.param);
                         });

struct GroupMember {
    const char* control;
    const char* group;
};

TEST_F(IniGenLayoutTest, ControlsSitInTheirGroupBoxes)
{
    // The second text is compared with the group box title letter by letter, so a title changed in
    // the form must be changed here as well.
    const GroupMember members[] = {
        {"mainFormCaptionEdit", "Form Caption Edit"},
        {"osVersionNeededEdit", "Form Caption Edit"},
        {"qUnInstall_RestartCheckBox", "qInstallTools Restart Option"},
        {"DPinstNoItemInProgramAndFeatureCheckBox", "qInstallTools Restart Option"},
        {"ProductNameEdit", "InstallShield Initial Data"},
        {"ShortCutHelpNameEdit", "InstallShield Initial Data"},
        {"installShield98meRestartCheckBox", "InstallShield Initial Data"},
        {"showFanSpeedCheckBox", "WDH957"},
        {"showTunerI2cCheckBox", "WDH957"},
        {"videoTestWaitTimeEdit", "Test Option"},
        {"testAnalogSignalLevelEdit", "Test Option"},
        {"downLoadFirmwareBeforeTestCheckBox", "Firmware"},
        {"usbSeriesNoEdit", "Firmware"},
        {"soundCardAudioAvailableCheckBox", "HW Option"},
        {"svhs2AvailableCheckBox", "HW Option"},
        {"vidPidDescriptionEdit", "Setting Inforamtion"},
        {"hwSubSystemIdEdit", "Setting Inforamtion"},
        {"pcbVerDescriptionEdit", "Setting Inforamtion"},
        {"oemProductNameEdit", "Setting Inforamtion"},
        {"readFromIniButton", "Setting Inforamtion"},
        {"ap0InstallEdit", "AP Install Group"},
        {"ap6InstallTitleEdit", "AP Install Group"},
        {"ap4UnInstButton", "AP Install Group"},
        {"driverPathVista64Edit", "Product"},
        {"vista64PathButton", "Product"},
        {"mpeg4AsfRadioButton", "Stream Type"},
    };
    auto form = Open();
    for (const GroupMember& member : members) {
        const QWidget* control = form->findChild<QWidget*>(member.control);
        ASSERT_NE(control, nullptr) << member.control;
        // The group box must be the direct parent. A control on a plain widget inside the box
        // would fail here.
        const auto* group = qobject_cast<const QGroupBox*>(control->parentWidget());
        ASSERT_NE(group, nullptr) << member.control << " is in no group box";
        EXPECT_EQ(group->title().toStdString(), member.group) << member.control;
    }

    // On these tabs every tied control is in a group box.
    const std::set<std::string> untied = {"signalStrengthMinEdit", "signalStrengthMaxEdit", "signalQualityMinEdit",
                                          "signalQualityMaxEdit"};
    for (QWidget* sheet : {form->optionTabSheet, form->shortCutTabSheet, form->testProgramTabSheet,
                           form->apInstallTabSheet}) {
        // Unlike the table above, this goes through the sheets at every depth, so a newly added
        // control is checked without being listed. Unnamed controls and the four exempt ones are
        // passed over.
        for (const QWidget* control : sheet->findChildren<QWidget*>()) {
            const bool tied = qobject_cast<const QLineEdit*>(control) != nullptr ||
                              qobject_cast<const QCheckBox*>(control) != nullptr ||
                              qobject_cast<const QRadioButton*>(control) != nullptr;
            if (tied && !control->objectName().isEmpty() && !untied.contains(control->objectName().toStdString())) {
                EXPECT_NE(qobject_cast<const QGroupBox*>(control->parentWidget()), nullptr)
                    << control->objectName().toStdString();
            }
        }
    }
}

}  // namespace

