#include "workspace/managed_asset_importer.hpp"

#include <vips/vips.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/media_types.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "platform/uuid.hpp"
#include "workspace/file_ops.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/video_probe.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;

namespace {

std::string extensionOf(std::string_view name) {
    auto extension = fs::path(name).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// Characters that file systems, URLs or the asset server treat specially become "_": the set the
// application always replaced, "#" (it would end the URL's path), control characters (the server
// refuses line breaks) and a dot right after a dot (the server refuses "..").
std::string sanitised(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool replaced = std::string_view(":/\\?%*|\"<>#").find(ch) != std::string_view::npos || c < 0x20 ||
                              c == 0x7F || (ch == '.' && !out.empty() && out.back() == '.');
        out += replaced ? '_' : ch;
    }
    // A name that is not UTF-8 cannot travel in a URL the server decodes.
    if (!platform::isValidUtf8(out)) {
        for (auto& ch : out) {
            if (static_cast<unsigned char>(ch) >= 0x80) ch = '_';
        }
    }
    return out;
}

void ensureVipsStarted() {
    static const bool started = VIPS_INIT("tamsel") == 0;
    (void)started;
}

}  // namespace

std::string ManagedAssetImportError::message() const {
    switch (kind_) {
        case Kind::cannotReadImageDimensions:
            return "Cannot read image dimensions from file";
        case Kind::noVideoTrack:
            return "No video track found in media file";
        case Kind::fileSystem:
        case Kind::media:
            return detail_;
    }
    return detail_;
}

ManagedAssetImporter::ManagedAssetImporter(const LocalAssetServer& server)
    : logger_(platform::Logger::defaultSubsystem("Kivoden"), "ManagedAssetImporter"), server_(server) {}

std::string ManagedAssetImporter::storedFileName(std::string_view displayName, std::string_view fileExtension) {
    auto base = sanitised(platform::trimmedWhitespace(fs::path(displayName).stem().string()));
    if (base.empty()) base = "asset";
    auto extension = sanitised(platform::asciiLowercased(fileExtension));
    if (extension.empty()) extension = "bin";
    return base + "-" + platform::Uuid::random().text() + "." + extension;
}

std::expected<PixelSize, ManagedAssetImportError> ManagedAssetImporter::imagePixelSize(const fs::path& file) {
    ensureVipsStarted();
    VipsImage* image = vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (image == nullptr) {
        vips_error_clear();
        return std::unexpected(ManagedAssetImportError::Kind::cannotReadImageDimensions);
    }
    const PixelSize size{vips_image_get_width(image), vips_image_get_height(image)};
    g_object_unref(image);
    if (size.width <= 0 || size.height <= 0) {
        return std::unexpected(ManagedAssetImportError::Kind::cannotReadImageDimensions);
    }
    return size;
}

std::expected<PixelSize, ManagedAssetImportError> ManagedAssetImporter::videoPixelSize(const fs::path& file) {
    const auto probed = TAMSEL_TRY_OR(probeVideoFile(file), [&](auto&& error) {
        return ManagedAssetImportError(ManagedAssetImportError::Kind::media, error.message());
    });
    if (!probed.has_value()) {
        return std::unexpected(ManagedAssetImportError::Kind::noVideoTrack);
    }
    const auto& track = *probed;
    const double width = std::fabs(track.a * track.naturalWidth + track.c * track.naturalHeight);
    const double height = std::fabs(track.b * track.naturalWidth + track.d * track.naturalHeight);
    if (!std::isfinite(width) || !std::isfinite(height) || width > 1e9 || height > 1e9) {
        return std::unexpected(ManagedAssetImportError(ManagedAssetImportError::Kind::media, "Invalid video size"));
    }
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

std::expected<ImportedManagedAsset, ManagedAssetImportError> ManagedAssetImporter::importFile(
    const fs::path& source, std::string_view displayName, const fs::path& destination, bool isVideo) {
    using Kind = ManagedAssetImportError::Kind;
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) {
        return std::unexpected(ManagedAssetImportError(
            Kind::fileSystem, fmt::format("Cannot create folder {}: {}", destination.string(), error.message())));
    }
    auto extension = extensionOf(displayName);
    if (extension.empty()) extension = extensionOf(source.filename().string());
    const auto filename = storedFileName(displayName, extension);
    const auto copy = destination / filename;
    // Through a temporary, like every other writer: a source that vanishes or breaks off mid-copy
    // leaves no half file that the asset server could hand out. Only a regular file is read: a FIFO
    // would hold the import (and the quit that waits for it) forever, and a device never ends.
    if (auto copied = copyWithoutReplacing(source, copy); !copied) {
        const int code = copied.error().code;
        const auto reason =
            code == EISDIR || code == EINVAL ? std::string("not a regular file") : copied.error().errorCode().message();
        return std::unexpected(ManagedAssetImportError(
            Kind::fileSystem, fmt::format("Cannot copy {}: {}", source.filename().string(), reason)));
    }
    // The copy is measured rather than the source, so that what is measured is what is kept; a
    // copy that is refused goes at once, as the asset server would hand it out like any other.
    const auto copyExtension = platform::asciiLowercased(extensionOf(filename));
    const auto mime = platform::mimeTypeForExtension(copyExtension);
    const bool video = isVideo || platform::isVideoExtension(copyExtension);
    const auto size = video ? videoPixelSize(copy) : imagePixelSize(copy);
    if (!size) {
        std::error_code ignored;
        fs::remove(copy, ignored);
        return std::unexpected(size.error());
    }
    return ImportedManagedAsset{
        .filename = filename,
        .displayName = std::string(displayName),
        .width = size->width,
        .height = size->height,
        .mimeType = std::string(mime.value_or(video ? "video/mp4" : "image/png")),
        .isVideo = video,
        .originalLocationPath = source.string(),
    };
}

std::vector<ManagedAssetInfo> ManagedAssetImporter::importDroppedFiles(const std::vector<fs::path>& files,
                                                                       const fs::path& assetsFolder) {
    std::vector<ManagedAssetInfo> imported;
    if (files.empty()) {
        return imported;
    }
    for (const auto& file : files) {
        const auto name = file.filename().string();
        const auto asset = importFile(file, name, assetsFolder, false);
        if (!asset) {
            logger_.error(fmt::format("Failed to import dropped file {}: {}", name, asset.error().message()));
            continue;
        }
        imported.push_back(ManagedAssetInfo{
            .url = server_.assetURL(asset->filename),
            .name = asset->displayName,
            .width = asset->width,
            .height = asset->height,
            .mimeType = asset->mimeType,
            .isVideo = asset->isVideo,
            .originalLocationPath = asset->originalLocationPath,
        });
    }
    if (imported.empty()) {
        logger_.error("Drop interception completed with no importable media files");
    }
    return imported;
}

}  // namespace tamsel::workspace
