// What the application window and TThread share: their private messages and the signal that a
// thread has finished or wants the GUI thread.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include <windows.h>

// lParam of CM_SYNCHRONIZE: the request, owned by the waiting thread.
constexpr UINT CM_SYNCHRONIZE = WM_APP + 0x3F01;
// Starts the threads whose constructors have run.
constexpr UINT CM_START_THREADS = WM_APP + 0x3F02;

struct TSyncRequest {
    std::function<void()> method;
    bool done = false;
    std::exception_ptr error;
};

// Guards the done flags of requests and threads; GuiSignal is notified when one changes or a
// request is posted (GuiGeneration counts the posts).
std::mutex& GuiMutex();
std::condition_variable& GuiSignal();
unsigned long& GuiGeneration();

// GUI thread.
void RunSyncRequest(TSyncRequest* request);
void StartPendingThreads();

// Any thread's posts to the thread's queue call the wake, so that a host event loop that does not
// read the queue itself learns of them; an empty wake stops that. A Windows event loop needs none of
// it, as it wakes for posted messages by itself; the host's is in HostQueueWake.cpp.
void SetQueueWake(DWORD threadId, std::function<void()> wake);
