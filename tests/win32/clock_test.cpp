// The virtual clock shared by several threads: a wait ends at its own time, waits end in the order of
// their times, and time moves only while every thread that does the machine's work waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

#include "winsim/builder.h"
#include "winsim/clock.h"
#include "winsim/machine.h"

namespace {

// A thread doing the machine's work, as the class library's threads do.
class Worker {
 public:
  explicit Worker(std::function<void()> body) {
    clock_.start();
    thread_ = std::thread([this, body = std::move(body)] {
      clock_.attach();
      body();
      clock_.leave();
    });
  }
  ~Worker() { thread_.join(); }
  winsim::ClockThread& clock() { return clock_; }

 private:
  winsim::ClockThread clock_;
  std::thread thread_;
};

// The test thread is none of the machine's threads: while it starts several workers it holds time, as a
// program thread that creates threads does, so the first worker's wait cannot move the clock before
// the others run.
class TimeHeld {
 public:
  TimeHeld() { holder_.start(); }
  void release() { holder_.leave(); }

 private:
  winsim::ClockThread holder_;
};

class ClockThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = winsim::MachineBuilder("xp32").make_current();
    start = machine->clock().now_ms();
  }
  void Record(const char* what) {
    std::lock_guard guard(mutex);
    events.emplace_back(what, machine->clock().now_ms() - start);
  }

  std::shared_ptr<winsim::Machine> machine;
  std::uint64_t start = 0;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::uint64_t>> events;
};

TEST_F(ClockThreads, WaitsEndAtTheirOwnTimesInTheirOrder) {
  {
    TimeHeld held;
    Worker late([&] {
      Sleep(3000);
      Record("late");
    });
    Worker early([&] {
      Sleep(1000);
      Record("early");
      Sleep(500);
      Record("early again");
    });
    held.release();
  }
  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"early", 1000}, {"early again", 1500}, {"late", 3000}}));
}

// A poller shares the clock with a job that waits for half a minute in steps: the job's steps each
// last their own time, and the poller moves the clock no further than the job's end.
TEST_F(ClockThreads, APollerDoesNotShortenAnotherThreadsWait) {
  std::atomic<bool> done{false};
  int pollerPasses = 0;
  int jobSteps = 0;
  {
    TimeHeld held;
    Worker poller([&] {
      while (!done) {
        ++pollerPasses;
        Sleep(500);
      }
    });
    Worker job([&] {
      while (machine->clock().now_ms() - start < 30000) {
        Sleep(1000);
        ++jobSteps;
      }
      Record("job");
      done = true;
    });
    held.release();
  }
  EXPECT_EQ(jobSteps, 30);
  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::uint64_t>>{{"job", 30000}}));
  EXPECT_GE(pollerPasses, 60);
  EXPECT_LE(machine->clock().now_ms() - start, 30500u);
}

// The test's own thread takes part only while it waits on the clock: its sleep is one of the waits,
// and once it has ended the clock may move on under it.
TEST_F(ClockThreads, ATestThreadSleepIsOneOfTheWaits) {
  std::uint64_t slept = 0;
  {
    Worker worker([&] {
      Sleep(700);
      Record("worker");
      Sleep(700);
      Record("worker again");
    });
    Sleep(1000);
    slept = machine->clock().now_ms() - start;
  }
  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::uint64_t>>{{"worker", 700}, {"worker again", 1400}}));
  EXPECT_GE(slept, 1000u);
  EXPECT_LE(slept, 1400u);
}

TEST_F(ClockThreads, AThreadToldToStopEndsItsWaitAtOnceAndWaitsNoMore) {
  {
    Worker worker([&] {
      Sleep(36'000'000);  // ten hours, far beyond what idle jumps take at once
      Record("stopped");
      Sleep(1000);
      Record("no more waits");
    });
    worker.clock().stop();
  }
  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::uint64_t>>{{"stopped", 0}, {"no more waits", 0}}));
}

// While a thread that does the machine's work runs (here the test thread), only advance() moves the
// clock, and it ends the waits it passes.
TEST_F(ClockThreads, AdvanceEndsTheWaitsItPassesWhileTimeIsHeld) {
  winsim::ClockThread holder;
  holder.start();
  holder.attach();
  std::atomic<bool> woke{false};
  {
    Worker worker([&] {
      Sleep(1000);
      woke = true;
    });
    while (!woke) {
      EXPECT_EQ(machine->clock().now_ms(), start) << "time moved while it was held";
      machine->clock().advance(400);
      start += 400;
      std::this_thread::yield();
    }
  }
  holder.leave();
  EXPECT_TRUE(woke);
}

// A timed wait for a thread of the program that waits for something outside the machine ends at its
// own time: the clock moves on to it.
TEST_F(ClockThreads, ATimedWaitForAThreadThatWaitsOutsideTheClockTimesOut) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  } gate;
  auto body = [](LPVOID context) -> DWORD {
    auto& gate = *static_cast<Gate*>(context);
    winsim::OutsideClockWait outside;
    std::unique_lock lock(gate.mutex);
    // Bounded, so a wait that never times out fails the test instead of hanging it.
    gate.changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate.open; });
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, 0, body, &gate, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 100), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(machine->clock().now_ms() - start, 100u);
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

}  // namespace
