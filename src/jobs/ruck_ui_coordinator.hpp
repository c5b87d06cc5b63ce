#pragma once

// What a job's executor is handed besides its services: the application's status notifier, which
// its tracker and the frame publish on, and a picture of the selected canvas region for screenshot
// jobs. The notifier comes from the application's services and the picture from the canvas
// (JobCoordinator joins the two); tests use a stand-in.

#include <functional>
#include <optional>
#include <string>
#include <utility>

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

class RuckUICoordinator : public GenerationEventNotifier, public ScreenshotCapable {};

// The notifier of the services the jobs run with, and the canvas's picture of the selection.
// `canvas` must outlive the coordinator.
class JobCoordinator final : public RuckUICoordinator {
public:
    JobCoordinator(records::GenerationStatusNotifier notifier, ScreenshotCapable& canvas)
        : notifier_(std::move(notifier)), canvas_(canvas) {}

    records::GenerationStatusNotifier statusNotifier() const override { return notifier_; }
    void captureSelectionSnapshot(std::function<void(std::optional<SelectionSnapshotImage>)> done) override {
        canvas_.captureSelectionSnapshot(std::move(done));
    }

private:
    records::GenerationStatusNotifier notifier_;
    ScreenshotCapable& canvas_;
};

}  // namespace tamsel::jobs
