// Hands the GUI thread's queued messages to the Qt event loop.
#pragma once

#include <atomic>

#include <QObject>

#include <vcl.h>

class QtGuiDispatcher : public TGuiDispatcher {
public:
    // Any thread: one pass over the queue is scheduled in the Qt loop (several wakes share it).
    void Wake() override;
    // GUI thread: Qt's pending events, then our queue.
    void ProcessEvents() override;

private:
    // The scheduled pass is posted to this object, so it is dropped when the dispatcher goes.
    QObject context_;
    std::atomic<bool> scheduled_{false};
};
