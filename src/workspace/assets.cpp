#include "workspace/assets.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/media/image_utility.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;

std::string AssetError::message() const {
    switch (kind) {
        case Kind::unsupportedMimeType:
            return "Unsupported MIME type: " + detail;
        case Kind::invalidDataURL:
            return "Invalid data URL format";
        case Kind::base64DecodingFailed:
            return "Failed to decode base64 data";
        case Kind::invalidFileName:
            return "Invalid asset file name: " + detail;
        case Kind::fileSystem:
            return detail;
    }
    return {};
}

WorkspaceAssetManager::WorkspaceAssetManager(Workspace workspace)
    : workspace_(std::move(workspace)), logger_(platform::Logger::defaultSubsystem(), "WorkspaceAssetManager") {}

std::expected<SavedAsset, AssetError> WorkspaceAssetManager::saveAsset(std::string_view filename,
                                                                       std::string_view dataURL) const {
    const auto components = platform::DataURLComponents::parse(dataURL);
    if (!components) {
        return std::unexpected(AssetError{AssetError::Kind::invalidDataURL, {}});
    }
    const auto bytes =
        platform::base64DecodeToString(components->base64Payload, platform::Base64Decoding::ignoreUnknownCharacters);
    if (!bytes) {
        return std::unexpected(AssetError{AssetError::Kind::base64DecodingFailed, {}});
    }
    // The name comes from the page: it must not lead out of the assets folder.
    std::string base(filename);
    std::replace(base.begin(), base.end(), ':', '_');
    const auto safeBase = safeFileName(base);
    if (!safeBase) {
        return std::unexpected(AssetError{AssetError::Kind::invalidFileName, std::string(filename)});
    }

    SavedAsset result;
    result.filename = *safeBase + "." + components->fileExtension;
    if (components->mimeType.starts_with("image/")) {
        if (const auto size = platform::ImageUtility::pixelSize(*bytes)) {
            logger_.info(fmt::format("📐 Extracted image dimensions: {:f} x {:f}", size->width, size->height));
            const auto toInt = [](double value) -> std::optional<int> {
                if (!std::isfinite(value) || value < 0 ||
                    value >= static_cast<double>(std::numeric_limits<int>::max())) {
                    return std::nullopt;
                }
                return static_cast<int>(value);
            };
            const auto width = toInt(size->width);
            const auto height = toInt(size->height);
            if (width && height) {
                result.dimensions = std::pair{*width, *height};
            }
        }
    }

    const fs::path folder = workspace_.assetsFolder();
    if (auto made = createFolders(folder); !made) {
        return std::unexpected(AssetError{AssetError::Kind::fileSystem, made.error().message()});
    }
    const fs::path target = folder / result.filename;
    const auto exists = [&] {
        logger_.info(fmt::format("Asset already exists at {}, skipping write", result.filename));
        return result;
    };
    if (existsAt(target)) {
        return exists();
    }
    if (auto written = writeNewFile(target, *bytes); !written) {
        if (written.error().code == EEXIST) {
            return exists();
        }
        return std::unexpected(AssetError{AssetError::Kind::fileSystem, written.error().message()});
    }
    logger_.info(fmt::format("📝 Asset saved at: {}", target.string()));
    return result;
}

}  // namespace tamsel::workspace
