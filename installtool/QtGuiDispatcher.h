// Hands the GUI thread's queued messages to the Qt event loop.
#pragma once

#include <atomic>

#include <vcl.h>

class QtGuiDispatcher : public TGuiDispatcher {
public:
    // Any thread: one pass over the queue is scheduled in the Qt loop (several wakes share it).
    void Wake() override;
    // GUI thread: Qt's pending events, then our queue.
    void ProcessEvents() override;

private:
    std::atomic<bool> scheduled_{false};
};
