#include "QtModal.h"

#include <QDialog>

#include "winsim/machine.h"

int ExecModal(QDialog& dialog)
{
    if (!winsim::current_machine().user()->answers_windows()) {
        dialog.reject();
        return QDialog::Rejected;
    }
    return dialog.exec();
}
