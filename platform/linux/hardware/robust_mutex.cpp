#include "hardware/robust_mutex.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace handheld::hardware {

namespace {

void Check(int result, const char* call) {
    if (result != 0)
        throw std::runtime_error(std::string(call) + ": " + std::strerror(result));
}

} // namespace

void InitRobustMutex(pthread_mutex_t& mutex) {
    pthread_mutexattr_t attributes;
    Check(pthread_mutexattr_init(&attributes), "pthread_mutexattr_init");
    Check(pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED),
          "pthread_mutexattr_setpshared");
    Check(pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST),
          "pthread_mutexattr_setrobust");
    Check(pthread_mutex_init(&mutex, &attributes), "pthread_mutex_init");
    pthread_mutexattr_destroy(&attributes);
}

std::string RobustMutexProblem(const pthread_mutex_t& mutex) {
    // The fields of glibc's mutex, read whole; a live holder may change the
    // lock word meanwhile, which only a damaged file could make look wrong.
    pthread_mutex_t sound;
    InitRobustMutex(sound);
    int kind = sound.__data.__kind;
    pthread_mutex_destroy(&sound);
    if (__atomic_load_n(&mutex.__data.__kind, __ATOMIC_RELAXED) != kind)
        return "its lock is not a robust process-shared lock";
    constexpr int kNotRecoverable = 0x7ffffffe; // glibc's owner of a lock given up on
    if (__atomic_load_n(&mutex.__data.__owner, __ATOMIC_RELAXED) == kNotRecoverable)
        return "its lock was left unrecoverable";
    constexpr unsigned kOwnerDied = 0x40000000, kTidMask = 0x3fffffff; // the futex word's parts
    unsigned word = static_cast<unsigned>(__atomic_load_n(&mutex.__data.__lock, __ATOMIC_ACQUIRE));
    pid_t holder = static_cast<pid_t>(word & kTidMask);
    // A holder that died is marked by the kernel, and the next locker takes
    // the lock over; an unmarked holder that does not exist never lets go.
    if (holder != 0 && !(word & kOwnerDied) && kill(holder, 0) != 0 && errno == ESRCH)
        return "its lock is held by thread " + std::to_string(holder) + ", which does not exist";
    return std::string();
}

void RenewRobustMutex(pthread_mutex_t& mutex) {
    std::memset(&mutex, 0, sizeof mutex);
    InitRobustMutex(mutex);
    // Robust locks sleep on a shared futex whatever their sharing.
    syscall(SYS_futex, &mutex.__data.__lock, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

RobustLock::RobustLock(pthread_mutex_t& mutex) : mutex_(mutex) {
    int result = pthread_mutex_lock(&mutex_);
    if (result == EOWNERDEAD)
        result = pthread_mutex_consistent(&mutex_);
    Check(result, "pthread_mutex_lock");
}

RobustLock::~RobustLock() {
    pthread_mutex_unlock(&mutex_);
}

} // namespace handheld::hardware
