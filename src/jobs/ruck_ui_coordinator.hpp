#pragma once

// What a job's executor is handed besides its services: the application's status notifier, which
// its tracker and the frame publish on, a picture of the selected canvas region for screenshot
// jobs, and the process's table of jobs that own their folder, in which the frame claims the job's.
// The notifier comes from the application's services, the picture from the canvas and the table
// from the application's owners (JobCoordinator joins the three); tests use a stand-in.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/weak_self.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/generation_status.hpp"

namespace tamsel::jobs {

class GenerationEventNotifier {
public:
    virtual ~GenerationEventNotifier() = default;
    // A handle on the application's one notifier (every copy reaches the same streams).
    virtual records::GenerationStatusNotifier statusNotifier() const = 0;
};

// The selected region as the page drew it.
struct SelectionSnapshotImage {
    // A "data:image/png;base64," URL.
    std::string dataURL;
    // The picture's size in pixels, when the page told it.
    std::optional<double> width;
    std::optional<double> height;
};

class ScreenshotCapable {
public:
    virtual ~ScreenshotCapable() = default;
    // Main thread only. Asks the page for a picture of the selection; `done` runs on the main thread
    // with the picture, or with nothing when there is none (no web view, an empty selection, a
    // failed call).
    virtual void captureSelectionSnapshot(std::function<void(std::optional<SelectionSnapshotImage>)> done) = 0;
};

class RuckUICoordinator : public GenerationEventNotifier, public ScreenshotCapable {
public:
    using SnapshotQuestion = std::function<void(std::function<void(std::optional<SelectionSnapshotImage>)>)>;
    // Any thread: captureSelectionSnapshot as a question a job posts to the main thread. It may run
    // there after the job stopped waiting; one that arrives after the coordinator is gone asks
    // nothing (the job that posted it was called off, and the canvas may be gone too).
    SnapshotQuestion selectionSnapshotQuestion() {
        return self_.guard([this](std::function<void(std::optional<SelectionSnapshotImage>)> done) {
            captureSelectionSnapshot(std::move(done));
        });
    }
    // The table in which a job claims its folder while it runs; any thread.
    virtual records::RunningJobs& runningJobs() const = 0;

private:
    platform::WeakSelf<RuckUICoordinator> self_{this};
};

// The notifier of the services the jobs run with, the canvas's picture of the selection and the
// process's table of running jobs. `canvas` and `running` must outlive the coordinator.
class JobCoordinator final : public RuckUICoordinator {
public:
    JobCoordinator(records::GenerationStatusNotifier notifier, ScreenshotCapable& canvas, records::RunningJobs& running)
        : notifier_(std::move(notifier)), canvas_(canvas), running_(running) {}

    records::GenerationStatusNotifier statusNotifier() const override { return notifier_; }
    void captureSelectionSnapshot(std::function<void(std::optional<SelectionSnapshotImage>)> done) override {
        canvas_.captureSelectionSnapshot(std::move(done));
    }
    records::RunningJobs& runningJobs() const override { return running_; }

private:
    records::GenerationStatusNotifier notifier_;
    ScreenshotCapable& canvas_;
    records::RunningJobs& running_;
};

}  // namespace tamsel::jobs
