#include "base/thread_beside.h"

#include <cerrno>
#include <memory>
#include <sched.h>
#include <system_error>

namespace handheld {

namespace {

struct Start {
    std::function<void()> body;
    cpu_set_t anywhere;  // the processors its maker may run on
    bool placed = false; // started on those but its maker's
};

void* Run(void* argument) {
    std::unique_ptr<Start> start(static_cast<Start*>(argument));
    if (start->placed)
        sched_setaffinity(0, sizeof start->anywhere, &start->anywhere);
    start->body();
    return nullptr;
}

} // namespace

pthread_t StartThreadBeside(std::function<void()> body) {
    auto start = std::make_unique<Start>();
    start->body = std::move(body);
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes))
        throw std::system_error(error, std::generic_category());
    int here = sched_getcpu();
    if (here >= 0 && sched_getaffinity(0, sizeof start->anywhere, &start->anywhere) == 0) {
        cpu_set_t beside = start->anywhere;
        CPU_CLR(here, &beside);
        start->placed = CPU_COUNT(&beside) > 0 &&
                        pthread_attr_setaffinity_np(&attributes, sizeof beside, &beside) == 0;
    }
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, Run, start.get());
    pthread_attr_destroy(&attributes);
    if (error == EINVAL && start->placed) {
        // Processors it may no longer have (its cpuset shrank meanwhile):
        // started wherever the system puts it, as any thread is.
        start->placed = false;
        error = pthread_create(&thread, nullptr, Run, start.get());
    }
    if (error)
        throw std::system_error(error, std::generic_category());
    start.release(); // the thread's now
    pthread_detach(thread);
    return thread;
}

} // namespace handheld
