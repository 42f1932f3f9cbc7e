#include "QtUser.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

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
    box.exec();
    for (const auto& [button, id] : buttons) {
        if (box.clickedButton() == button) {
            return id;
        }
    }
    return winsim::default_button(call.flags);
}

}  // namespace

int QtUser::message_box(winsim::Machine&, const winsim::MessageBoxCall& call)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        return Show(call);
    }
    int answer = 0;
    QMetaObject::invokeMethod(
        application, [&] { answer = Show(call); }, Qt::BlockingQueuedConnection);
    return answer;
}
