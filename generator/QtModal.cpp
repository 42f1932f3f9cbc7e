#include "QtModal.h"

#include <iostream>

#include <QDialog>
#include <QLabel>

#include "winsim/machine.h"

namespace {

// What the window says: the texts of its own labels (not those of its fields), on one line.
QString ShownText(const QDialog& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!label->text().isEmpty()) {
            texts << label->text().simplified();
        }
    }
    return texts.join(" | ");
}

}  // namespace

int ExecModal(QDialog& dialog)
{
    if (!winsim::current_machine().user()->answers_windows()) {
        // Said on stderr, as an unanswered message box is, so a run without a screen tells why it stopped.
        std::cerr << "winsim: nobody answers the window \"" << dialog.windowTitle().toStdString() << "\" ("
                  << ShownText(dialog).toStdString() << "); dismissed\n";
        dialog.reject();
        return QDialog::Rejected;
    }
    return dialog.exec();
}
