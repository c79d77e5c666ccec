// Inside the kernel: the lock and condition that every wait sleeps on.
#pragma once

#include <condition_variable>
#include <mutex>

namespace handheld::kernel {

std::unique_lock<std::mutex> AcquireWaitLock();
std::condition_variable& WaitCondition();

} // namespace handheld::kernel
