// A lock that one thread may take several times over, and its scoped holder.
#pragma once

#include <mutex>

class ThreadMutex {
public:
    ThreadMutex() = default;
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    void Enter();
    void Leave();

private:
    std::recursive_mutex section_;
};

// Holds the mutex from construction until Unlock or destruction, whichever comes first.
class ThreadMutexGuard {
public:
    explicit ThreadMutexGuard(ThreadMutex* mutex);
    ~ThreadMutexGuard();
    ThreadMutexGuard(const ThreadMutexGuard&) = delete;
    ThreadMutexGuard& operator=(const ThreadMutexGuard&) = delete;

    void Lock();
    // Leaves only while locked, so an early Unlock and the destructor leave once.
    void Unlock();

private:
    ThreadMutex* mutex_;
    int locked_ = 0;
};
