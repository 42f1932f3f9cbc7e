#include "QtUser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "winsim/machine.h"

namespace {

struct ButtonText {
    int id;
    const char* text;
};

const ButtonText kButtons[] = {
    {IDOK, "OK"},         {IDCANCEL, "Cancel"}, {IDABORT, "Abort"},     {IDRETRY, "Retry"},
    {IDIGNORE, "Ignore"}, {IDYES, "Yes"},       {IDNO, "No"},           {IDTRYAGAIN, "Try Again"},
    {IDCONTINUE, "Continue"},
};

QMessageBox::Icon IconOf(UINT flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int Show(const winsim::MessageBoxCall& call)
{
    QMessageBox box(IconOf(call.flags), QString::fromLatin1(call.caption.c_str()),
                    QString::fromLatin1(call.text.c_str()));
    if (call.flags & MB_TOPMOST) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int id : winsim::message_box_buttons(call.flags)) {
        for (const ButtonText& known : kButtons) {
            if (known.id == id) {
                buttons.emplace_back(box.addButton(known.text, QMessageBox::AcceptRole), id);
            }
        }
    }
    // Esc and the close button press Cancel, as on Windows.
    for (const auto& [button, id] : buttons) {
        if (id == IDCANCEL) {
            box.setEscapeButton(button);
        }
    }
    box.exec();
    for (const auto& [button, id] : buttons) {
        if (box.clickedButton() == button) {
            return id;
        }
    }
    return winsim::dismissed_button(call.flags);
}

// "Text|*.inf|All|*.*" -> {"Text (*.inf)", "All (*.*)"}; without a filter, a wildcard name such as
// "*.inf" is the one pattern.
QStringList NameFilters(const winsim::FileDialogCall& call)
{
    QStringList filters;
    const QStringList parts = QString::fromLatin1(call.filter.c_str()).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << QString("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    }
    if (filters.isEmpty() && call.file_name.find_first_of("*?") != std::string::npos) {
        filters << QString::fromLatin1(call.file_name.c_str());
    }
    return filters;
}

winsim::FileDialogAnswer ShowOpen(winsim::Machine& machine, const winsim::FileDialogCall& call)
{
    using Kind = winsim::FileDialogAnswer::Kind;
    std::filesystem::path folder;
    {
        auto lock = machine.lock();
        const std::optional<std::string> full = winsim::full_windows_path(
            call.initial_dir.empty() ? machine.current_directory : call.initial_dir, machine.current_directory);
        folder = machine.files().lookup(full.value_or("C:\\")).host;
    }
    QFileDialog dialog(nullptr, call.title.empty() ? QString("Open") : QString::fromLatin1(call.title.c_str()),
                       QString::fromStdString(folder.string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(call));
    if (!call.file_name.empty() && call.file_name.find_first_of("*?") == std::string::npos) {
        dialog.selectFile(QString::fromLatin1(call.file_name.c_str()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {Kind::cancelled, {}};
    }
    const std::filesystem::path chosen = dialog.selectedFiles().front().toStdString();
    std::optional<std::string> path;
    {
        auto lock = machine.lock();
        path = machine.files().windows_path(chosen);
    }
    if (!path) {
        QMessageBox::warning(nullptr, dialog.windowTitle(), "Only files on the machine's drive C: can be chosen.");
        return {Kind::cancelled, {}};
    }
    return {Kind::chosen, *path};
}

// Runs the dialog on the GUI thread and waits for its answer there.
template <class Answer, class Show>
Answer OnGuiThread(Show show)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        return show();
    }
    Answer answer{};
    QMetaObject::invokeMethod(
        application, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace

int QtUser::message_box(winsim::Machine&, const winsim::MessageBoxCall& call)
{
    return OnGuiThread<int>([&] { return Show(call); });
}

winsim::FileDialogAnswer QtUser::open_file(winsim::Machine& machine, const winsim::FileDialogCall& call)
{
    return OnGuiThread<winsim::FileDialogAnswer>([&] { return ShowOpen(machine, call); });
}
