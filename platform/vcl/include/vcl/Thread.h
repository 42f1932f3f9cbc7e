// TThread: a job on its own thread, with the class library's life cycle.
//
//     class Worker : public TThread {
//     public:
//         Worker() : TThread(false) {}
//     protected:
//         void Execute() override { while (!Terminated()) { ...; Synchronize([this] { ShowIt(); }); } }
//     };
//
// A thread made not suspended starts once its constructors have run: when the GUI thread next
// handles its messages, or at Start or WaitFor, whichever comes first (a thread made on another
// thread starts at Start or WaitFor). Synchronize runs a call on the GUI thread and waits for it;
// after Execute returns, OnTerminate runs there too. With FreeOnTerminate the thread deletes itself
// then; otherwise its owner deletes it, which first terminates it and waits for it. A class whose
// Execute uses its own members calls EndThread in its destructor, since those members are gone by
// the time TThread's destructor runs. The thread is a Windows thread (CreateThread), so the
// modules loaded in the process hear of its start and end.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include <windows.h>

#include "vcl/SysUtils.h"

class EThread : public Exception {
public:
    using Exception::Exception;
};

class TThread {
public:
    explicit TThread(bool CreateSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a suspended thread; raises EThread when it runs already.
    void Start();
    // Asks Execute to end; it sees Terminated() from now on, and its waits on the machine clock end.
    void Terminate();
    // Waits until the thread has ended (OnTerminate included); gives ReturnValue. On the GUI thread,
    // the thread's Synchronize calls run meanwhile.
    int WaitFor();

    bool Finished() const { return finished_; }
    DWORD ThreadID() const { return threadId_; }
    // What Execute threw, when it did.
    std::exception_ptr FatalException() const { return fatalException_; }

    bool FreeOnTerminate = false;
    std::function<void(TThread* sender)> OnTerminate;

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate on the GUI thread.
    virtual void DoTerminate();
    bool Terminated() const { return terminated_; }
    // Runs the call on the GUI thread and waits for it; an exception it throws is raised here.
    void Synchronize(const std::function<void()>& method);
    // Terminates a running thread and waits for it; a start that has not happened is cancelled.
    void EndThread();

    int ReturnValue = 0;

private:
    friend void StartPendingThreads();
    static DWORD WINAPI ThreadProc(LPVOID self);
    // Execute and OnTerminate; gives ReturnValue as the thread's exit code.
    DWORD Run();

    HANDLE handle_ = nullptr;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<DWORD> threadId_{0};
    std::exception_ptr fatalException_;
};
