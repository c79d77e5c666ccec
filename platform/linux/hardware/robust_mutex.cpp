#include "hardware/robust_mutex.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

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
