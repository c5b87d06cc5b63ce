#include "platform/thread_owner.hpp"

#include <atomic>
#include <utility>

namespace tamsel::platform {

bool ThreadOwner::start(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    // Finished threads have left their work; joining them here takes no time.
    workers_.remove_if([](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{done, std::jthread([work = std::move(work), done](std::stop_token stop) {
                                  work(std::move(stop));
                                  done->store(true);
                              })});
    return true;
}

void ThreadOwner::requestStop() {
    std::lock_guard lock(mutex_);
    for (Worker& worker : workers_) {
        worker.thread.request_stop();
    }
}

void ThreadOwner::stopAndJoin() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        workers.swap(workers_);
    }
    // Joined without the lock: a thread that is ending may still ask to start another.
    for (Worker& worker : workers) {
        worker.thread.request_stop();
    }
    for (Worker& worker : workers) {
        if (worker.thread.get_id() == std::this_thread::get_id()) {
            worker.thread.detach();
        } else if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
}

std::size_t ThreadOwner::running() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Worker& worker : workers_) {
        count += worker.done->load() ? 0 : 1;
    }
    return count;
}

ThreadOwner& backgroundThreads() {
    static ThreadOwner* const owner = new ThreadOwner;
    return *owner;
}

}  // namespace tamsel::platform
