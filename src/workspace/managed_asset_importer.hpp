#pragma once

// Media files the user brings in from outside the workspace (dropped on the canvas or picked in an
// open panel) are never referenced where they lie: each is copied into the assets folder under a
// new, collision-free name that the asset server can serve and a URL can carry, and measured.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/logger.hpp"

namespace tamsel::workspace {

class LocalAssetServer;

struct ImportedManagedAsset {
    std::string filename;
    std::string displayName;
    int width = 0;
    int height = 0;
    std::string mimeType;
    bool isVideo = false;
    std::optional<std::string> originalLocationPath;
    friend bool operator==(const ImportedManagedAsset&, const ImportedManagedAsset&) = default;
};

// One dropped file ready to be placed on the canvas; handed to the page as JSON.
struct ManagedAssetInfo {
    std::string url;
    std::string name;
    int width = 0;
    int height = 0;
    std::string mimeType;
    bool isVideo = false;
    std::optional<std::string> originalLocationPath;

    friend bool operator==(const ManagedAssetInfo&, const ManagedAssetInfo&) = default;
};

constexpr auto jsonFields(std::type_identity<ManagedAssetInfo>) {
    using platform::field;
    return std::tuple{field("url", &ManagedAssetInfo::url),
                      field("name", &ManagedAssetInfo::name),
                      field("width", &ManagedAssetInfo::width),
                      field("height", &ManagedAssetInfo::height),
                      field("mimeType", &ManagedAssetInfo::mimeType),
                      field("isVideo", &ManagedAssetInfo::isVideo),
                      field("originalLocationPath", &ManagedAssetInfo::originalLocationPath)};
}

class ManagedAssetImportError {
public:
    enum class Kind { fileSystem, cannotReadImageDimensions, noVideoTrack, media };

    ManagedAssetImportError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind() const { return kind_; }
    std::string message() const;

private:
    Kind kind_;
    std::string detail_;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

class ManagedAssetImporter {
public:
    // Absolute asset URLs of dropped files are made on `server`.
    explicit ManagedAssetImporter(const LocalAssetServer& server);

    // One entry per imported file, in input order; a file that fails is logged and left out.
    std::vector<ManagedAssetInfo> importDroppedFiles(const std::vector<std::filesystem::path>& files,
                                                     const std::filesystem::path& assetsFolder);

    // Copies a regular file (a link is followed to one) into `destination` and measures the copy.
    // A source that is refused, as no regular file or as no media it can measure, leaves nothing
    // in `destination`.
    [[nodiscard]] std::expected<ImportedManagedAsset, ManagedAssetImportError> importFile(
        const std::filesystem::path& source, std::string_view displayName, const std::filesystem::path& destination,
        bool isVideo);

    // The display size of the first video track (after its rotation).
    [[nodiscard]] static std::expected<PixelSize, ManagedAssetImportError> videoPixelSize(
        const std::filesystem::path& file);
    [[nodiscard]] static std::expected<PixelSize, ManagedAssetImportError> imagePixelSize(
        const std::filesystem::path& file);

    // Sanitised base of the display name + "-" + a new upper-case UUID + "." + the lower-case
    // extension ("bin" when empty).
    static std::string storedFileName(std::string_view displayName, std::string_view fileExtension);

private:
    // Calls may run at the same time on any threads and need no lock: each copies into a file of
    // its own (a new UUID in its name) and probes only that file, and the results of one call keep
    // the order of its input.
    platform::Logger logger_;
    const LocalAssetServer& server_;
};

}  // namespace tamsel::workspace
