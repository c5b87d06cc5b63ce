#include "jobs/generation_status_tracker.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/enum_text.hpp"
#include "platform/main_thread.hpp"
#include "platform/overloaded.hpp"

namespace tamsel::jobs {

using records::GenerationContext;
using records::GenerationEvent;

namespace {

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

}  // namespace

// One thread ticks for every running tracker on a clock, each tracker on the seconds of its own
// start: a thread per job made hundreds of threads that slept side by side. The thread runs while
// any tracker does; the last one to stop ends it and waits for it, so that nothing touches a clock
// (a test's) once its trackers are gone.
class StatusTicker {
public:
    using Tick = std::function<void()>;

    static StatusTicker& of(platform::Clock& clock) {
        // Never destroyed: a tracker may still stop while static objects are torn down.
        static auto* mutex = new std::mutex;
        static auto* tickers = new std::map<platform::Clock*, std::unique_ptr<StatusTicker>>;
        const std::lock_guard lock(*mutex);
        auto& ticker = (*tickers)[&clock];
        if (!ticker) {
            ticker.reset(new StatusTicker);
        }
        if (ticker->clock_ != &clock) {
            ticker->clock_ = &clock;  // a clock made where an earlier one of its address stood
        }
        return *ticker;
    }

    // `tick` runs on the ticker's thread once a second from `start` on, until the entry is removed.
    std::uint64_t add(platform::Clock::Instant start, Tick tick) {
        const std::lock_guard lock(mutex_);
        const std::uint64_t id = ++lastId_;
        const auto due = start + std::chrono::seconds(1);
        entries_.emplace(id, Entry{due, std::move(tick)});
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        } else if (due < waitingUntil_) {
            wake_.request_stop();
        }
        return id;
    }

    // After it returns, the entry's tick is not called again (one already called may still be on
    // its way).
    void remove(std::uint64_t id) {
        std::jthread last;
        {
            const std::lock_guard lock(mutex_);
            entries_.erase(id);
            if (!entries_.empty() || !thread_.joinable()) {
                return;
            }
            // Asked under the lock, where the thread looks: it never ticks again, even when an
            // entry is added before it has ended.
            thread_.request_stop();
            last = std::move(thread_);
        }
        // A tick runs outside the lock, so the thread may be in one while this waits.
        last.join();
    }

private:
    struct Entry {
        platform::Clock::Instant due;
        Tick tick;
    };

    StatusTicker() = default;

    void run(const std::stop_token& stop) {
        std::vector<Tick> due;
        while (true) {
            std::stop_source wake;
            platform::Clock::Instant until = platform::Clock::Instant::max();
            {
                const std::lock_guard lock(mutex_);
                if (stop.stop_requested()) {
                    return;
                }
                for (const auto& [id, entry] : entries_) {
                    until = std::min(until, entry.due);
                }
                waitingUntil_ = until;
                wake = wake_ = std::stop_source();
            }
            const std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
            if (!clock_->sleepUntil(until, wake.get_token())) {
                continue;  // an earlier entry came, or the end
            }
            {
                const std::lock_guard lock(mutex_);
                if (stop.stop_requested()) {
                    return;
                }
                const auto now = clock_->now();
                for (auto& [id, entry] : entries_) {
                    if (entry.due <= now) {
                        due.push_back(entry.tick);
                        entry.due += std::chrono::seconds(1);
                    }
                }
            }
            for (const Tick& tick : due) {
                tick();
            }
            due.clear();
        }
    }

    platform::Clock* clock_ = nullptr;  // set under the tickers' lock, before any entry is added
    std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t lastId_ = 0;
    platform::Clock::Instant waitingUntil_ = platform::Clock::Instant::max();
    std::stop_source wake_;
    std::jthread thread_;
};

std::string statusText(const GenerationEvent& event, const GenerationContext& context, const std::string& model) {
    const std::string kind(platform::rawValue(context.outputKind));
    const std::string provider(platform::rawValue(context.provider));
    return std::visit(
        platform::Overloaded{
            [&](const GenerationEvent::PreparingGeneration&) { return "Preparing " + kind + " generation..."; },
            [&](const GenerationEvent::CheckingGenerationStatus& checking) {
                return "Checking " + provider + " " + model + " task status (attempt " +
                       std::to_string(checking.attemptNumber) + ")...";
            },
            [&](const GenerationEvent::GenerationComplete&) { return capitalized(kind) + " generation complete"; },
            [&](const GenerationEvent::GenerationFailed& failed) { return failed.error.message(); },
            [&](const GenerationEvent::ValidatingGeneration&) { return "Connecting to " + provider + "..."; },
            [&](const GenerationEvent::CancelingGeneration&) { return provider + " API key missing"; },
            [&](const GenerationEvent::StartingGeneration&) {
                return "Generating " + kind + " using " + model + "...";
            },
            [&](const GenerationEvent::GenerationQueued&) { return provider + " " + model + " task queued..."; },
            [&](const GenerationEvent::ProcessingGenerationResult&) {
                return "Processing " + provider + " " + model + " result...";
            },
            [&](const GenerationEvent::GenerationWarning&) { return provider + " is responding slowly..."; },
        },
        event.value);
}

GenerationStatusTracker::GenerationStatusTracker(platform::Uuid interactionId, GenerationContext context,
                                                 std::string model, records::GenerationStatusNotifier notifier,
                                                 platform::Clock& clock)
    : interactionId_(interactionId),
      context_(std::move(context)),
      model_(std::move(model)),
      notifier_(std::move(notifier)),
      clock_(clock) {}

GenerationStatusTracker::GenerationStatusTracker(GenerationContext context, std::string model,
                                                 records::GenerationStatusNotifier notifier, platform::Clock& clock)
    : GenerationStatusTracker(context.interactionId, std::move(context), std::move(model), std::move(notifier), clock) {
}

GenerationStatusTracker::~GenerationStatusTracker() {
    // Not the virtual stop(): a derived tracker is already gone here.
    GenerationStatusTracker::stop();
}

void GenerationStatusTracker::start() {
    stop();
    const auto t0 = clock_.now();
    startTime_ = t0;
    timerLive_ = std::make_shared<std::atomic<bool>>(true);
    timer_ = StatusTicker::of(clock_).add(
        t0, [&clock = clock_, events = notifier_, id = interactionId_, t0, live = timerLive_] {
            // Measured when the main thread sends it, as the tick's own moment says little.
            platform::MainThread::post([&clock, events, id, t0, live] {
                if (!live->load()) {
                    return;
                }
                const std::chrono::duration<double> seconds = clock.now() - t0;
                events.elapsedTimeEvents().send(records::ElapsedTime{id, seconds.count()});
            });
        });
}

void GenerationStatusTracker::stop() {
    if (timerLive_) {
        timerLive_->store(false);
        timerLive_.reset();
    }
    if (timer_) {
        StatusTicker::of(clock_).remove(*timer_);
        timer_.reset();
    }
    startTime_.reset();
}

void GenerationStatusTracker::handle(const GenerationEvent& event) {
    if (event.is<GenerationEvent::PreparingGeneration>()) {
        start();
    } else if (event.is<GenerationEvent::GenerationComplete>() || event.is<GenerationEvent::GenerationFailed>() ||
               event.is<GenerationEvent::CancelingGeneration>()) {
        stop();
    }
    notifier_.statusEvents().send(
        records::GenerationStatusEvent{interactionId_, context_, event, statusText(event, context_, model_)});
}

}  // namespace tamsel::jobs
