// A mutex that lives in shared memory and serves several processes: locking
// and unlocking it without contention costs no system call, and when a process
// dies holding it the next locker takes it over instead of waiting forever.
// Whatever the dead holder was doing is left as far as it got, so data under
// such a lock is written in an order where every prefix is consistent.
#pragma once

#include <pthread.h>
#include <string>

namespace handheld::hardware {

// Once, by whoever creates the shared memory, before any other process sees it.
void InitRobustMutex(pthread_mutex_t& mutex);

// Why the bytes of a mutex in shared memory are not a sound robust lock as
// InitRobustMutex makes one (another kind of mutex, or held by a thread that
// no longer exists without the kernel having marked it so, which would block
// every locker for ever); empty when they are. Made for checking a file that
// another process may have damaged before this one trusts the lock in it.
std::string RobustMutexProblem(const pthread_mutex_t& mutex);

// Makes a lock that RobustMutexProblem finds unsound a sound one again, in
// place, and wakes every thread asleep on its old lock word, which no unlock
// would ever wake, so that each tries the new lock. Only for such a lock: one
// that is sound may be held, and its holder's list of robust locks runs
// through its bytes.
void RenewRobustMutex(pthread_mutex_t& mutex);

// Holds the lock for its lifetime, taking it over from a holder that died.
// Throws std::runtime_error when the lock cannot be taken (bytes that another
// process has damaged): a caller on a path that must not throw catches it.
class RobustLock {
  public:
    explicit RobustLock(pthread_mutex_t& mutex);
    ~RobustLock();
    RobustLock(const RobustLock&) = delete;
    RobustLock& operator=(const RobustLock&) = delete;

  private:
    pthread_mutex_t& mutex_;
};

} // namespace handheld::hardware
