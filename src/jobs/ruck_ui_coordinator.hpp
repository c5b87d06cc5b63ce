#pragma once

// What a job's executor may use of the canvas coordinator: the shared status notifier its tracker
// and the frame publish on, and a picture of the selected canvas region for screenshot jobs. The
// canvas coordinator implements it; tests use a stand-in.

#include <functional>
#include <optional>
#include <string>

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

}  // namespace tamsel::jobs
