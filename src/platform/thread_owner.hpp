#pragma once

// Threads that belong to one owner. Each runs a function that takes a stop token; the owner can ask
// them all to stop and wait until they have ended, and its destructor does both, so no thread it
// started outlives it. A thread that has finished is joined at the next start, so the owner holds
// only the work under way.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tamsel::platform {

class ThreadOwner {
public:
    ThreadOwner() = default;
    ThreadOwner(const ThreadOwner&) = delete;
    ThreadOwner& operator=(const ThreadOwner&) = delete;
    ~ThreadOwner() { stopAndJoin(); }

    // Runs `work` on a thread of its own. Once stopAndJoin has begun, nothing starts: `work` is not
    // run and the answer is false.
    bool start(std::function<void(std::stop_token)> work);

    // Asks every running thread to stop (their stop tokens) without waiting.
    void requestStop();

    // Asks every thread to stop and waits until each has ended; later starts are refused. Called
    // from one of the owner's own threads, it waits for all the others.
    void stopAndJoin();

    // The threads started and not yet ended.
    std::size_t running() const;

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    bool closed_ = false;
};

// The owner of the process's background work (platform::runDetached). The application stops and
// joins it when its main loop has ended; it is never destroyed, so work that is still running when
// the process exits without that ends with the process.
ThreadOwner& backgroundThreads();

}  // namespace tamsel::platform
