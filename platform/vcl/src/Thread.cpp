#include "vcl/Thread.h"

#include <algorithm>
#include <vector>

#include "GuiQueue.h"
#include "vcl/Forms.h"
#include "winsim/clock.h"

namespace {

// Threads made not suspended whose start waits for their constructors to have run.
std::vector<TThread*>& PendingStarts()
{
    static std::vector<TThread*> threads;
    return threads;
}

bool TakePendingStart(TThread* thread)
{
    std::lock_guard guard(GuiMutex());
    auto& pending = PendingStarts();
    auto it = std::find(pending.begin(), pending.end(), thread);
    if (it == pending.end()) {
        return false;
    }
    pending.erase(it);
    return true;
}

}  // namespace

std::mutex& GuiMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& GuiSignal()
{
    static std::condition_variable signal;
    return signal;
}

unsigned long& GuiGeneration()
{
    static unsigned long generation = 0;
    return generation;
}

void RunSyncRequest(TSyncRequest* request)
{
    try {
        request->method();
    } catch (...) {
        request->error = std::current_exception();
    }
    std::lock_guard guard(GuiMutex());
    request->done = true;
    GuiSignal().notify_all();
}

void StartPendingThreads()
{
    std::vector<TThread*> threads;
    {
        std::lock_guard guard(GuiMutex());
        threads.swap(PendingStarts());
    }
    for (TThread* thread : threads) {
        thread->Start();
    }
}

TThread::TThread(bool CreateSuspended)
{
    if (CreateSuspended) {
        return;
    }
    {
        std::lock_guard guard(GuiMutex());
        PendingStarts().push_back(this);
    }
    if (HWND window = Application->Handle()) {
        PostMessageA(window, CM_START_THREADS, 0, 0);
    }
}

TThread::~TThread()
{
    EndThread();
    if (handle_) {
        // With FreeOnTerminate the thread deletes itself and cannot wait for its own end.
        if (threadId_ != GetCurrentThreadId()) {
            WaitForSingleObject(handle_, INFINITE);
        }
        CloseHandle(handle_);
    }
}

void TThread::EndThread()
{
    TakePendingStart(this);
    if (started_ && !finished_) {
        Terminate();
        WaitFor();
    }
}

void TThread::Start()
{
    TakePendingStart(this);
    if (started_.exchange(true)) {
        throw EThread("Cannot call Start on a running or suspended thread");
    }
    handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, 0, nullptr);
    if (!handle_) {
        started_ = false;
        throw EThread("Thread creation error: " + SysErrorMessage(GetLastError()));
    }
    if (terminated_) {
        winsim::stop_thread_clock_waits(handle_);
    }
}

void TThread::Terminate()
{
    terminated_ = true;
    if (handle_) {
        winsim::stop_thread_clock_waits(handle_);
    }
}

int TThread::WaitFor()
{
    if (TakePendingStart(this)) {
        Start();
    }
    if (!started_) {
        throw EThread("Cannot wait for a thread that was never started");
    }
    winsim::OutsideClockWait waiting;
    std::unique_lock guard(GuiMutex());
    if (!Application->IsGuiThread()) {
        GuiSignal().wait(guard, [this] { return finished_.load(); });
        return ReturnValue;
    }
    // The GUI thread runs this thread's Synchronize calls while it waits, or both would wait forever.
    while (!finished_) {
        const unsigned long seen = GuiGeneration();
        guard.unlock();
        MSG msg;
        while (PeekMessageA(&msg, Application->Handle(), CM_SYNCHRONIZE, CM_SYNCHRONIZE, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        guard.lock();
        GuiSignal().wait(guard, [&] { return finished_ || GuiGeneration() != seen; });
    }
    return ReturnValue;
}

void TThread::DoTerminate()
{
    if (OnTerminate) {
        Synchronize([this] { OnTerminate(this); });
    }
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (Application->IsGuiThread()) {
        method();
        return;
    }
    HWND window = Application->Handle();
    TSyncRequest request{method, false, nullptr};
    if (!window || !PostMessageA(window, CM_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(&request))) {
        throw EThread("Synchronize needs the GUI thread's application window");
    }
    winsim::OutsideClockWait waiting;
    std::unique_lock guard(GuiMutex());
    ++GuiGeneration();
    GuiSignal().notify_all();
    GuiSignal().wait(guard, [&request] { return request.done; });
    if (request.error) {
        std::rethrow_exception(request.error);
    }
}

DWORD WINAPI TThread::ThreadProc(LPVOID self)
{
    return static_cast<TThread*>(self)->Run();
}

DWORD TThread::Run()
{
    threadId_ = GetCurrentThreadId();
    try {
        Execute();
    } catch (...) {
        fatalException_ = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!fatalException_) {
            fatalException_ = std::current_exception();
        }
    }
    const bool freeOnTerminate = FreeOnTerminate;
    const DWORD exitCode = DWORD(ReturnValue);
    {
        std::lock_guard guard(GuiMutex());
        finished_ = true;
        GuiSignal().notify_all();
    }
    if (freeOnTerminate) {
        delete this;
    }
    return exitCode;
}
