#pragma once

// The main thread is the one that runs the GLib default main context, GTK's, on the process's
// first thread. Work that touches the user interface or main-thread-only state is handed
// to it through MainThread; everything else runs on worker threads and never blocks this one.
//
// There is deliberately no blocking "invoke and wait": a worker waiting for the main thread deadlocks
// as soon as the main thread waits for that worker (joining it, taking a lock it holds). A worker
// that needs an answer posts a function that stores it and signals a stop source, and waits for that
// with Clock::waitUntil() under its own cancellation token.

#include <chrono>
#include <functional>

namespace tamsel::platform {

class MainThread {
public:
    // Marks the calling thread as the main thread. Call it once at start-up, before any other thread
    // posts (the application does so in main(); headless tests in their fixture). Until then, the
    // thread that owns the default main context counts as the main thread.
    static void initialize();

    static bool isMainThread() noexcept;

    // Queues `fn` to run on the main context, after everything posted before it (FIFO across all
    // threads), even when called from the main thread itself. Safe from any thread. An exception that
    // escapes `fn` is logged as a fault and goes no further.
    static void post(std::function<void()> fn);

    // Runs `fn` at once when called on the main thread, otherwise posts it.
    static void invoke(std::function<void()> fn);

    // For headless tests and start-up code that has no running GMainLoop: iterates the default main
    // context on the calling (main) thread until `predicate` returns true or `timeout` passes in real
    // time. The predicate is checked before the first iteration, after every dispatched event and at
    // least every 10 ms, so it may also watch state that worker threads change. Returns the last
    // result of the predicate. Must not be called from inside a running main loop's callback.
    static bool runUntil(const std::function<bool()>& predicate,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

}  // namespace tamsel::platform
