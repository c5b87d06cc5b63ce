#pragma once

// The two services that need no provider: a screenshot job returns the page's picture of the
// selected region as one image item; a compose job produces nothing here (the page composes).

#include <chrono>

#include "jobs/ruck_executor.hpp"
#include "platform/clock.hpp"

namespace tamsel::generation {

class ScreenshotRuckExecutor : public jobs::RuckExecutor {
public:
    static constexpr std::chrono::seconds kSnapshotLimit{30};

    explicit ScreenshotRuckExecutor(platform::Clock& clock = platform::Clock::real()) : clock_(clock) {}

    // JPEG compression of the picture.
    static constexpr double kJpegQuality = 0.85;

    // One image item whose `dataRef` is the picture of the selection as a JPEG data URL, also
    // written to "screenshot_" + the job id's first 8 characters + ".jpg" in the job's "outputs".
    // Fails when the page has no picture or it cannot be encoded.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, jobs::RuckUICoordinator& coordinator,
        std::stop_token stop) override;

    // The picture has no placeholder to fill: the workflow places it beside the selection.
    bool announcesCompletion() const override { return false; }

private:
    platform::Clock& clock_;
};

class ComposeRuckExecutor : public jobs::RuckExecutor {
public:
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, jobs::RuckUICoordinator& coordinator,
        std::stop_token stop) override;
};

}  // namespace tamsel::generation
