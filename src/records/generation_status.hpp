#pragma once

// Everything the canvas learns about a running job travels as status events on the application's
// one notifier, plus the job's elapsed time once a second and where its processing stands. Sends
// deliver at once, on the sending thread, to the subscribers registered at that moment; nothing is
// buffered or replayed.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/broadcast.hpp"
#include "platform/uuid.hpp"
#include "records/generation_context.hpp"
#include "records/generation_event.hpp"

namespace tamsel::records {

struct GenerationStatusEvent {
    Uuid interactionId;
    GenerationContext context;
    records::GenerationEvent event;
    std::string message;

    // The failure event of a provider task that reported `message` (not sent): a non-retryable
    // apiError whose text is the bare message, shown as "Task failed: " + message.
    static GenerationStatusEvent taskFailure(const GenerationContext& context, const std::string& message);
};

struct ElapsedTime {
    Uuid interactionId;
    double seconds = 0;
};

// Where a job's processing stands, for whoever follows jobs beyond the canvas: running once its
// folder and first manifest are written, then its end. Only the job frame sends it, on the job's
// thread like the status events.
struct ProcessingComplete {
    enum class Status { running, success, error };
    // What a failed job tells its listeners.
    struct Failure {
        std::string error;        // the failure's own text, as the manifest records it
        std::string userMessage;  // the text the canvas shows
        bool isRetryable = false;
        std::string provider;  // the job's provider by its raw value
    };

    Uuid interactionId;
    Status status = Status::running;
    // A success's first result's answer text, when it has one.
    std::optional<std::string> responseText;
    // Set for `error` only.
    std::optional<Failure> failure;
};

// Three shared streams; every copy of a notifier reaches the same three.
class GenerationStatusNotifier {
public:
    GenerationStatusNotifier()
        : statusEvents_(std::make_shared<platform::Broadcast<GenerationStatusEvent>>()),
          elapsedTimeEvents_(std::make_shared<platform::Broadcast<ElapsedTime>>()),
          processingEvents_(std::make_shared<platform::Broadcast<ProcessingComplete>>()) {}

    platform::Broadcast<GenerationStatusEvent>& statusEvents() const { return *statusEvents_; }
    platform::Broadcast<ElapsedTime>& elapsedTimeEvents() const { return *elapsedTimeEvents_; }
    platform::Broadcast<ProcessingComplete>& processingEvents() const { return *processingEvents_; }

private:
    std::shared_ptr<platform::Broadcast<GenerationStatusEvent>> statusEvents_;
    std::shared_ptr<platform::Broadcast<ElapsedTime>> elapsedTimeEvents_;
    std::shared_ptr<platform::Broadcast<ProcessingComplete>> processingEvents_;
};

// "5.0s" below a minute (one decimal, rounded as printf's "%.1f" does, so 59.96 gives "60.0s"),
// then whole minutes and seconds: "1m 0s", "62m 5s". A value that is not finite gives "0.0s".
std::string formatElapsedTime(double seconds);

}  // namespace tamsel::records
