#include "QtGuiDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtGuiDispatcher::Wake()
{
    if (scheduled_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            scheduled_ = false;
            Application->DispatchMessages();
        },
        Qt::QueuedConnection);
}

void QtGuiDispatcher::ProcessEvents()
{
    QCoreApplication::processEvents();
    Application->DispatchMessages();
}
