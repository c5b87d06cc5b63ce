#include "platform/thread_owner.hpp"

#include <utility>

#include "platform/current_stop_token.hpp"

namespace tamsel::platform {

namespace {
thread_local std::stop_token tCurrentStop;
}  // namespace

std::stop_token currentStopToken() noexcept {
    return tCurrentStop;
}

void ThreadOwner::serve(const std::shared_ptr<Slot>& slot, const std::stop_token& end) {
    std::unique_lock lock(slot->mutex);
    while (true) {
        auto work = std::move(slot->work);
        const std::stop_token stop = slot->stop.get_token();
        lock.unlock();
        tCurrentStop = stop;
        work(stop);
        work = nullptr;  // what the work holds goes with it, before the thread waits
        tCurrentStop = {};
        lock.lock();
        slot->state = Slot::State::waiting;
        if (!slot->wake.wait_for(lock, end, kIdleWait, [&] { return slot->state == Slot::State::working; })) {
            slot->state = Slot::State::ended;
            return;
        }
    }
}

bool ThreadOwner::start(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    // Ended threads have left their loop; joining them here takes no time.
    workers_.remove_if([](const Worker& worker) {
        std::lock_guard slotLock(worker.slot->mutex);
        return worker.slot->state == Slot::State::ended;
    });
    for (Worker& worker : workers_) {
        Slot& slot = *worker.slot;
        std::lock_guard slotLock(slot.mutex);
        if (slot.state == Slot::State::waiting) {
            slot.work = std::move(work);
            slot.stop = std::stop_source();
            slot.state = Slot::State::working;
            slot.wake.notify_one();
            return true;
        }
    }
    auto slot = std::make_shared<Slot>();
    slot->work = std::move(work);
    workers_.push_back(Worker{slot, std::jthread([slot](std::stop_token end) { serve(slot, end); })});
    return true;
}

void ThreadOwner::requestStop() {
    std::lock_guard lock(mutex_);
    for (Worker& worker : workers_) {
        std::lock_guard slotLock(worker.slot->mutex);
        if (worker.slot->state == Slot::State::working) {
            worker.slot->stop.request_stop();
        }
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
        {
            std::lock_guard slotLock(worker.slot->mutex);
            worker.slot->stop.request_stop();
        }
        worker.thread.request_stop();  // a waiting thread ends at once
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
        std::lock_guard slotLock(worker.slot->mutex);
        count += worker.slot->state == Slot::State::working ? 1 : 0;
    }
    return count;
}

ThreadOwner& backgroundThreads() {
    static ThreadOwner* const owner = new ThreadOwner;
    return *owner;
}

}  // namespace tamsel::platform
