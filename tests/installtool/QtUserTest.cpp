// The user at the screen answers message boxes with a Qt message box and file dialogs with a Qt
// file dialog over the machine's drive.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <string>

#include "QtUser.h"
#include "winsim/builder.h"

namespace {

// Plays the person at the screen against real modal Qt dialogs, all in one thread. A case queues a
// zero-delay timer and then makes the blocking QtUser call; the dialog's own event loop fires the
// timer, and the queued lambda finds the active modal widget and acts on it. The timer has to be
// queued before the call, because nothing after the call runs until the dialog closes. Dialogs are
// steered with host paths, which a lookup in the machine's files supplies, while the answers are
// compared with machine paths.
QString HostPath(winsim::Machine& machine, const char* path)
{
    return QString::fromStdString(machine.files().lookup(path).host.string());
}

// Acts on the file dialog once it is shown.
template <class Act>
void WhenShown(Act act)
{
    // The action is copied into the timer's lambda because this function returns before the timer
    // fires. Whatever the action captures by reference must live until the dialog call has
    // returned.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "a file dialog is shown";
        act(*dialog);
    });
}

// Esc closes a box as on Windows: Cancel when it has one, OK when that is its only button.
TEST(QtUserMessageBox, EscPressesCancelOrTheOnlyOk)
{
    auto machine = winsim::MachineBuilder("xp32").make_current();
    for (const auto& [flags, pressed] : {std::pair<UINT, int>{MB_OKCANCEL | MB_ICONINFORMATION, IDCANCEL},
                                         std::pair<UINT, int>{MB_YESNOCANCEL, IDCANCEL},
                                         std::pair<UINT, int>{MB_OK, IDOK}}) {
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << "a message box is shown";
            QTest::keyClick(box, Qt::Key_Escape);
            // A box that ignored the key would keep message_box blocked for good, so it is closed
            // by hand and the case can end.
            if (box->isVisible()) {
                box->done(0);  // Esc did nothing
            }
        });
        const winsim::MessageBoxCall call{"Please plug in the device", "Message", flags, 0};
        EXPECT_EQ(QtUser().message_box(*machine, call), pressed) << flags;
    }
}

TEST(QtUserFileDialog, BrowsesTheMachinesDriveWithMachinePathsInAndOut)
{
    auto machine = winsim::MachineBuilder("xp32").file("C:\\Tools\\Drivers\\a.inf", "x").make_current();
    QtUser user;
    winsim::FileDialogCall call;
    call.initial_dir = "C:\\Tools\\Drivers";
    call.file_name = "*.inf";

    QString shownFolder;
    QStringList filters;
    WhenShown([&](QFileDialog& dialog) {
        shownFolder = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        dialog.selectFile(HostPath(*machine, "C:\\Tools\\Drivers\\a.inf"));
        // QFileDialog's own accept() is protected. The call through the QDialog base compiles and,
        // being virtual, still runs QFileDialog's version.
        static_cast<QDialog&>(dialog).accept();  // QFileDialog checks the choice
    });
    const winsim::FileDialogAnswer chosen = user.open_file(*machine, call);
    EXPECT_EQ(shownFolder, HostPath(*machine, "C:\\Tools\\Drivers"));
    EXPECT_EQ(filters, QStringList{"*.inf"});
    EXPECT_EQ(chosen.kind, winsim::FileDialogAnswer::Kind::chosen);
    EXPECT_EQ(chosen.path, "C:\\Tools\\Drivers\\a.inf");

    WhenShown([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(user.open_file(*machine, call).kind, winsim::FileDialogAnswer::Kind::cancelled);
}

TEST(QtUserFileDialog, AFileOutsideTheDriveIsNotHandedBack)
{
    auto machine = winsim::MachineBuilder("xp32").make_current();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString host = outside.filePath("host.inf");
    {
        QFile file(host);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool warned = false;
    WhenShown([&](QFileDialog& dialog) {
        // Queued before accept(), since a warning box opened during accept() blocks it in a nested
        // event loop, and only a timer already waiting can close that box. With no box, warned
        // stays false and the last check fails.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warned = true;
                box->accept();
            }
        });
        dialog.selectFile(host);
        static_cast<QDialog&>(dialog).accept();  // QFileDialog checks the choice
    });
    const winsim::FileDialogAnswer answer = QtUser().open_file(*machine, winsim::FileDialogCall{});
    EXPECT_EQ(answer.kind, winsim::FileDialogAnswer::Kind::cancelled);
    EXPECT_TRUE(answer.path.empty());
    EXPECT_TRUE(warned);
}

}  // namespace
