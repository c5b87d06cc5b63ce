#include "platform/main_thread.hpp"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <glib.h>

#include "platform/logger.hpp"

namespace tamsel::platform {

namespace {

// One queue feeding one idle source keeps posted functions in FIFO order whichever thread posts
// them, and costs one GSource per burst rather than per function.
class MainQueue {
public:
    static MainQueue& instance() {
        // Never destroyed: worker threads may still post while static objects are torn down.
        static auto* queue = new MainQueue;
        return *queue;
    }

    void push(std::function<void()> fn) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(fn));
            if (!scheduled_) {
                scheduled_ = true;
                schedule = true;
            }
        }
        if (schedule) {
            GSource* source = g_idle_source_new();
            // Default priority rather than idle: posted work must not starve behind redraws.
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(source, &MainQueue::dispatch, this, nullptr);
            g_source_set_static_name(source, "tamsel MainThread::post");
            g_source_attach(source, g_main_context_default());
            g_source_unref(source);
        }
    }

private:
    static gboolean dispatch(gpointer data) {
        auto* self = static_cast<MainQueue*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(self->mutex_);
            batch.swap(self->pending_);
            self->scheduled_ = false;
        }
        for (auto& fn : batch) {
            runGuarded(fn);
        }
        return G_SOURCE_REMOVE;
    }

    static void runGuarded(const std::function<void()>& fn) noexcept {
        try {
            fn();
        } catch (const std::exception& e) {
            logger().fault(fmt::format("Uncaught exception in main-thread task: {}", e.what()));
        } catch (...) {
            logger().fault("Uncaught exception in main-thread task");
        }
    }

    static const Logger& logger() {
        static const Logger instance{Logger::defaultSubsystem(), "MainThread"};
        return instance;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
};

std::atomic<bool> gInitialized{false};
std::atomic<std::thread::id> gMainThreadId{};

}  // namespace

void MainThread::initialize() {
    gMainThreadId.store(std::this_thread::get_id());
    gInitialized.store(true);
}

bool MainThread::isMainThread() noexcept {
    if (gInitialized.load()) {
        return gMainThreadId.load() == std::this_thread::get_id();
    }
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void MainThread::post(std::function<void()> fn) {
    if (fn) {
        MainQueue::instance().push(std::move(fn));
    }
}

void MainThread::invoke(std::function<void()> fn) {
    if (!fn) {
        return;
    }
    if (isMainThread()) {
        fn();
    } else {
        post(std::move(fn));
    }
}

bool MainThread::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    constexpr auto kRecheck = std::chrono::milliseconds(10);
    GMainContext* context = g_main_context_default();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (predicate()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // A timer source bounds the blocking iteration, so the predicate is re-checked even when
        // nothing arrives on the context.
        const auto wait = std::min<std::chrono::steady_clock::duration>(deadline - now, kRecheck);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        GSource* timer = g_timeout_source_new(static_cast<guint>(waitMs));
        g_source_set_callback(
            timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

}  // namespace tamsel::platform
