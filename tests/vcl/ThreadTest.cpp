// TThread and the GUI thread's queue: the test thread is the GUI thread and pumps the queue itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MachineFixture.h"
#include "vcl/Forms.h"
#include "vcl/Thread.h"

namespace {

using namespace std::chrono_literals;

// What reached the GUI thread, in order, with the thread it ran on.
struct Trace {
    std::vector<std::string> events;
    std::vector<DWORD> threads;
    void Add(std::string event)
    {
        events.push_back(std::move(event));
        threads.push_back(GetCurrentThreadId());
    }
};

Trace* g_trace = nullptr;

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER && g_trace) {
        g_trace->Add("message " + std::to_string(wParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A job whose steps come from the test.
class Job : public TThread {
public:
    explicit Job(std::function<void(Job&)> body, bool suspended = false)
        : TThread(suspended), body_(std::move(body)), ready_(true)
    {
    }
    ~Job() override
    {
        EndThread();
        if (destroyed_) {
            *destroyed_ = true;
        }
    }

    using TThread::Synchronize;
    using TThread::Terminated;
    std::atomic<bool> ran{false};
    bool sawReady = false;
    std::atomic<bool>* destroyed_ = nullptr;

protected:
    void Execute() override
    {
        sawReady = ready_;
        ran = true;
        body_(*this);
    }

private:
    std::function<void(Job&)> body_;
    bool ready_;  // set by this constructor: a thread started too early would miss it
};

class ThreadTest : public MachineTest {
protected:
    void SetUp() override
    {
        Use(winsim::MachineBuilder("xp32"));
        g_trace = &trace;
        WNDCLASSA formClass = {};
        formClass.lpfnWndProc = FormProc;
        formClass.lpszClassName = "TTestForm";
        RegisterClassA(&formClass);
        form = CreateWindowExA(0, "TTestForm", "form", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        g_trace = nullptr;
        MachineTest::TearDown();
    }

    // Pumps the GUI thread's queue until the condition holds (at most about two seconds).
    template <class Condition>
    bool PumpUntil(Condition condition)
    {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    }

    Trace trace;
    HWND form = nullptr;
};

TEST_F(ThreadTest, AThreadMadeNotSuspendedStartsWhenTheGuiThreadHandlesItsMessages)
{
    Job job([](Job&) {});
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(job.ran);
    EXPECT_TRUE(PumpUntil([&] { return job.Finished(); }));
    EXPECT_TRUE(job.sawReady);
    EXPECT_NE(job.ThreadID(), GetCurrentThreadId());
}

TEST_F(ThreadTest, TheThreadIsAWindowsThreadThatLoadedModulesHearOf)
{
    const std::string path = "C:\\WINDOWS\\system32\\tuner.dll";
    winsim::MachineBuilder builder("xp32");
    builder.file(path, "image").then([path](winsim::Machine& m) { m.modules().map_image(path, ENTRY_MODULE_PATH); });
    Use(builder);
    HMODULE module = LoadLibraryA("tuner");
    ASSERT_NE(module, nullptr);
    {
        Job job([](Job&) { OutputDebugStringA("job body"); });
        job.WaitFor();
    }
    std::vector<std::string> lines;
    for (const std::string& line : machine().log().lines()) {
        if (line.starts_with("entry module: thread") || line == "job body") {
            lines.push_back(line);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"entry module: thread attach", "job body", "entry module: thread detach"}));
    FreeLibrary(module);
}

TEST_F(ThreadTest, SynchronizeAndPostedMessagesReachTheGuiThreadInOneOrder)
{
    HWND target = form;
    Job job([target](Job& self) {
        PostMessageA(target, WM_USER, 1, 0);
        self.Synchronize([] { g_trace->Add("synchronize"); });
        PostMessageA(target, WM_USER, 2, 0);
    });
    job.OnTerminate = [](TThread*) { g_trace->Add("terminate"); };
    EXPECT_TRUE(PumpUntil([&] { return job.Finished(); }));
    Application->ProcessMessages();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"message 1", "synchronize", "message 2", "terminate"}));
    for (DWORD thread : trace.threads) {
        EXPECT_EQ(thread, GetCurrentThreadId());
    }
}

TEST_F(ThreadTest, WaitForOnTheGuiThreadRunsTheThreadsSynchronizeCalls)
{
    Job job([](Job& self) {
        self.Synchronize([] { g_trace->Add("synchronize"); });
    });
    job.OnTerminate = [](TThread*) { g_trace->Add("terminate"); };
    job.WaitFor();  // no pumping by the test: WaitFor starts the thread and serves it
    EXPECT_EQ(trace.events, (std::vector<std::string>{"synchronize", "terminate"}));
}

TEST_F(ThreadTest, DeletingARunningThreadTerminatesItAndWaits)
{
    std::atomic<int> rounds{0};
    auto* job = new Job([&rounds](Job& self) {
        while (!self.Terminated()) {
            ++rounds;
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return rounds > 0; }));
    delete job;
    const int after = rounds;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rounds, after);
}

TEST_F(ThreadTest, TerminateEndsTheThreadsSleepWithoutWaitingForTheClock)
{
    const std::uint64_t start = machine().clock().now_ms();
    std::uint64_t woke = 0;
    Job job([&](Job&) {
        Sleep(36'000'000);  // ten hours
        woke = machine().clock().now_ms();
    }, true);
    job.Start();
    job.Terminate();
    job.WaitFor();
    EXPECT_LT(woke - start, 36'000'000u);
}

TEST_F(ThreadTest, FreeOnTerminateDeletesTheThreadAfterOnTerminate)
{
    std::atomic<bool> destroyed{false};
    auto* job = new Job([](Job&) {});
    job->FreeOnTerminate = true;
    job->destroyed_ = &destroyed;
    bool terminated = false;
    job->OnTerminate = [&terminated](TThread*) { terminated = true; };
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(terminated);
}

TEST_F(ThreadTest, ExceptionsOfExecuteAndOfSynchronizedCallsAreKept)
{
    std::string caught;
    Job job([&caught](Job& self) {
        try {
            self.Synchronize([] { throw Exception("in the GUI thread"); });
        } catch (const Exception& e) {
            caught = e.Message;
        }
        throw std::runtime_error("in the job");
    });
    job.WaitFor();
    EXPECT_EQ(caught, "in the GUI thread");
    ASSERT_TRUE(job.FatalException());
    EXPECT_THROW(std::rethrow_exception(job.FatalException()), std::runtime_error);
}

TEST_F(ThreadTest, ASuspendedThreadRunsOnlyAfterStartAndSeesAnEarlierTerminate)
{
    bool sawTerminated = false;
    Job job([&sawTerminated](Job& self) { sawTerminated = self.Terminated(); }, true);
    Application->ProcessMessages();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(job.ran);
    EXPECT_THROW(job.WaitFor(), EThread);
    job.Terminate();
    job.Start();
    EXPECT_THROW(job.Start(), EThread);
    job.WaitFor();
    EXPECT_TRUE(job.ran);
    EXPECT_TRUE(sawTerminated);
}

// A host loop that records what the application asks of it.
class RecordingDispatcher : public TGuiDispatcher {
public:
    void Wake() override { ++wakes; }
    void ProcessEvents() override
    {
        ++processed;
        Application->DispatchMessages();
    }
    std::atomic<int> wakes{0};
    int processed = 0;
};

TEST_F(ThreadTest, AnInstalledDispatcherIsWokenForGuiMessagesAndRunsProcessMessages)
{
    RecordingDispatcher dispatcher;
    Application->SetDispatcher(&dispatcher);
    HWND target = form;
    std::thread([target] { PostMessageA(target, WM_USER, 7, 0); }).join();
    EXPECT_EQ(dispatcher.wakes, 1);
    EXPECT_TRUE(trace.events.empty());
    Application->ProcessMessages();
    EXPECT_EQ(dispatcher.processed, 1);
    EXPECT_EQ(trace.events, std::vector<std::string>{"message 7"});
    Application->SetDispatcher(nullptr);
}

}  // namespace
