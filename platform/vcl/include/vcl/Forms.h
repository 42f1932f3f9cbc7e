// The application object: which thread is the GUI thread, its hidden window, and the event loop.
//
// Work for the GUI thread reaches it as messages in that thread's queue, in the order they were
// posted: messages posted to a form's window and TThread::Synchronize calls alike. A program with a
// GUI event loop (the Qt application) installs a TGuiDispatcher, which makes the loop hand the
// queue to DispatchMessages. Without one (tests), the GUI thread calls ProcessMessages itself.
#pragma once

#include <exception>

#include <windows.h>

#include "vcl/SysUtils.h"

class TGuiDispatcher {
public:
    virtual ~TGuiDispatcher();
    // Any thread: messages wait for the GUI thread; have it call Application->DispatchMessages soon.
    virtual void Wake() = 0;
    // GUI thread: handles the event loop's pending events once, ours included.
    virtual void ProcessEvents() = 0;
};

class TApplication {
public:
    // The thread that makes the application object is the GUI thread.
    TApplication();

    DWORD MainThreadID() const { return mainThreadId_; }
    bool IsGuiThread() const;

    // The hidden window of the GUI thread that TThread's messages go to. Made on the first call from
    // the GUI thread (and again for a new machine); null when called elsewhere before that.
    HWND Handle();

    // The dispatcher stays the caller's; null removes it.
    void SetDispatcher(TGuiDispatcher* dispatcher);

    // Handles what waits for the calling thread: on the GUI thread with a dispatcher, the event
    // loop's pending events; otherwise the thread's queued messages.
    void ProcessMessages();
    // Hands every queued message of the calling thread to its window.
    void DispatchMessages();

    // Shows the exception's message in an error box captioned with Title.
    void ShowException(const std::exception& error);
    AnsiString Title() const;

    HWND MainFormHandle = nullptr;  // the main form's window
    bool ShowMainForm = true;

private:
    DWORD mainThreadId_;
    HWND handle_ = nullptr;
    TGuiDispatcher* dispatcher_ = nullptr;
};

extern TApplication* Application;
