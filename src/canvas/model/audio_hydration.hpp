#pragma once

// Tells the canvas page which video assets have a sound track. The page reports its video assets
// after a collection loads; each one whose answer it lacks is found in the workspace's "assets"
// folder and probed once, within 2 s. An answered asset is never probed again while the service
// lives, and an asset being probed is not probed a second time by an overlapping call.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/clock.hpp"

namespace tamsel::canvas {

struct AudioHydrationAsset {
    std::string assetId;
    std::string mimeType;
    std::optional<std::string> src;
    std::optional<bool> kivoHasAudio;
};

struct AudioHydrationResult {
    std::string assetId;
    bool hasAudio = false;
    friend bool operator==(const AudioHydrationResult&, const AudioHydrationResult&) = default;
};

// Whether the media file has at least one audio track; nothing when its tracks cannot be read.
// Ends promptly, with nothing, once `stop` is requested.
std::optional<bool> loadTracks(const std::filesystem::path& file, std::stop_token stop);

class AudioHydrationService {
public:
    using TrackLoader = std::function<std::optional<bool>(const std::filesystem::path&, std::stop_token)>;

    static constexpr std::chrono::seconds kProbeLimit{2};

    explicit AudioHydrationService(std::filesystem::path assetsDirectory,
                                   platform::Clock& clock = platform::Clock::real(), TrackLoader loader = loadTracks);

    // Blocking; call it off the main thread. The answers probed during this call, in input order.
    // Probes run one after the other. Never fails.
    std::vector<AudioHydrationResult> hydrate(const std::vector<AudioHydrationAsset>& assets,
                                              std::stop_token stop = {});

    // The name under which an asset's file is looked up (exposed for tests): the file name of its
    // source, or for data URLs and empty sources the id with ":" as "_" plus the MIME type's
    // extension.
    static std::optional<std::string> fileName(const AudioHydrationAsset& asset);

private:
    std::optional<bool> probe(const std::filesystem::path& file, std::stop_token stop);

    const std::filesystem::path assetsDirectory_;
    platform::Clock& clock_;
    TrackLoader loader_;
    std::mutex mutex_;
    std::unordered_set<std::string> resolvedAssetIds_;
    std::unordered_set<std::string> pendingAssetIds_;
};

}  // namespace tamsel::canvas
