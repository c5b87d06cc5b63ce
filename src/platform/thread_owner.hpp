#pragma once

// Threads that belong to one owner. Each runs a function that takes a stop token; the owner can ask
// them all to stop and wait until they have ended, and its destructor does both, so no thread it
// started outlives it. A thread whose work has ended waits a few seconds for the next work before
// it ends: a new thread costs a millisecond or more on a busy machine, and runs of a pipeline or
// jobs tend to come one after another. Ended threads are joined at the next start.

#include <chrono>
#include <condition_variable>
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

    // How long a thread whose work has ended waits for the next.
    static constexpr std::chrono::seconds kIdleWait{10};

    // Runs `work` on a thread of its own: one that waits for work, or a new one. Once stopAndJoin
    // has begun, nothing starts: `work` is not run and the answer is false.
    bool start(std::function<void(std::stop_token)> work);

    // Asks every running thread to stop (their stop tokens) without waiting.
    void requestStop();

    // Asks every thread to stop and waits until each has ended; later starts are refused. Called
    // from one of the owner's own threads, it waits for all the others.
    void stopAndJoin();

    // The works started and not yet ended.
    std::size_t running() const;

private:
    // What a thread and its owner share; the thread holds it too, so that a thread its owner let
    // go (one that stopped the owner from within its own work) still finds it.
    struct Slot {
        enum class State { working, waiting, ended };
        std::mutex mutex;
        std::condition_variable_any wake;
        State state = State::working;
        std::function<void(std::stop_token)> work;
        std::stop_source stop;
    };
    struct Worker {
        std::shared_ptr<Slot> slot;
        std::jthread thread;
    };

    static void serve(const std::shared_ptr<Slot>& slot, const std::stop_token& end);

    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    bool closed_ = false;
};

// The owner of the process's background work (platform::runDetached). The application stops and
// joins it when its main loop has ended; it is never destroyed, so work that is still running when
// the process exits without that ends with the process.
ThreadOwner& backgroundThreads();

}  // namespace tamsel::platform
