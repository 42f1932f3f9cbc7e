#include "ThreadMutex.h"

void ThreadMutex::Enter()
{
    section_.lock();
}

void ThreadMutex::Leave()
{
    section_.unlock();
}

ThreadMutexGuard::ThreadMutexGuard(ThreadMutex* mutex) : mutex_(mutex)
{
    Lock();
}

ThreadMutexGuard::~ThreadMutexGuard()
{
    Unlock();
}

void ThreadMutexGuard::Lock()
{
    if (locked_ == 0) {
        mutex_->Enter();
        locked_ = 1;
    }
}

void ThreadMutexGuard::Unlock()
{
    if (locked_ == 1) {
        locked_ = 0;
        mutex_->Leave();
    }
}
