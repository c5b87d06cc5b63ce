#include "workspace/assets.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;

namespace {

// Names tried for one asset before giving up: its own, then names made from its digest.
constexpr int kMostNameAttempts = 32;

bool holdsExactly(const fs::path& file, std::string_view bytes) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size != bytes.size()) {
        return false;
    }
    const auto content = platform::readFile(file);
    return content && *content == bytes;
}

}  // namespace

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
    TAMSEL_TRY_OR(createFolders(folder), [&](auto&& error) {
        return AssetError{AssetError::Kind::fileSystem, error.message()};
    });
    // Different pictures can arrive under one name (the page names imported files by a short hash),
    // so a name that is taken by other bytes is never reused: the new bytes go under a name of
    // their own, derived from their digest so that saving them again finds them there.
    const std::string stem = *safeBase;
    const std::string extension = components->fileExtension;
    const std::string digest = platform::sha256Hex(*bytes).substr(0, 16);
    const auto candidate = [&](int attempt) {
        if (attempt == 0) {
            return stem + "." + extension;
        }
        return attempt == 1 ? fmt::format("{}-{}.{}", stem, digest, extension)
                            : fmt::format("{}-{}-{}.{}", stem, digest, attempt, extension);
    };
    fs::path target;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kMostNameAttempts) {
            return std::unexpected(AssetError{AssetError::Kind::fileSystem,
                                              fmt::format("No free file name for {}", stem + "." + extension)});
        }
        result.filename = candidate(attempt);
        target = folder / result.filename;
        if (existsAt(target)) {
            if (holdsExactly(target, *bytes)) {
                logger_.info(fmt::format("Asset already exists at {}, skipping write", result.filename));
                return result;
            }
            continue;
        }
        auto written = writeNewFile(target, *bytes);
        if (written) {
            break;
        }
        // Another writer took the name meanwhile: its file is judged like any other.
        if (written.error().code != EEXIST) {
            return std::unexpected(AssetError{AssetError::Kind::fileSystem, written.error().message()});
        }
        if (holdsExactly(target, *bytes)) {
            logger_.info(fmt::format("Asset already exists at {}, skipping write", result.filename));
            return result;
        }
    }
    logger_.info(fmt::format("📝 Asset saved at: {}", target.string()));
    return result;
}

}  // namespace tamsel::workspace
