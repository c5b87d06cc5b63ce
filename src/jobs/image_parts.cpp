/*
 * Turns image items into named, typed parts for an upload. The list function filters and numbers
 * the items, then each one is looked up first as a local file and then as a data URL, and
 * whichever source gives bytes passes through the same normalisation, which settles bytes, MIME
 * type and file extension together. An image that gives no bytes at any step comes back as an
 * empty optional rather than an error, so one bad item never fails the whole list. Nothing is kept
 * between calls; the pack's inputs are only viewed, except by the returned conversion function,
 * which owns its copy.
 */
#include "jobs/image_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <vips/vips8>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/unicode.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/url.hpp"

namespace tamsel::jobs {

using records::ImagePart;

namespace {

tolms::SharedBytes madeBytes(const std::vector<std::uint8_t>& bytes) {
    // The size is passed along because JPEG data holds zero bytes, which would otherwise end the
    // string early.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<std::vector<std::uint8_t>> encodedAsJPEG(std::span<const std::byte> bytes) {
    if (auto jpeg = platform::ImageUtility::recompressedJPEGData(bytes, kImagePartJPEGQuality)) {
        return std::move(*jpeg);
    }
    // A second chance through a decoded image: loaders that only read whole images in memory.
    platform::ensureVipsStarted();
    try {
        // libvips does not copy this buffer and may decode it only when the pixels are asked for,
        // so the bytes must stay valid until jpegData returns, and that call belongs inside the
        // try as well.
        const vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (auto jpeg = platform::ImageUtility::jpegData(image, kImagePartJPEGQuality)) {
            return std::move(*jpeg);
        }
    } catch (const vips::VError&) {
        // Not an image: the caller sends the bytes as they are.
    }
    return std::nullopt;
}

// The readable file a "file:" URL names on this machine, as (path, bytes); a file of the pack
// gives the bytes the pack kept.
std::optional<std::pair<std::filesystem::path, std::shared_ptr<const std::string>>> readFileURL(
    std::string_view text, std::span<const records::RuckPack::Input> packInputs) {
    auto path = localFilePath(text);
    if (!path) return std::nullopt;
    // Paths are compared as written, not resolved on disk: "/a/./b.png" does not match an input
    // "/a/b.png" and is read from disk instead. A matching input without kept bytes also falls
    // through to the disk.
    const auto input = std::ranges::find(packInputs, *path, &records::RuckPack::Input::file);
    if (input != packInputs.end() && input->content.bytes) return std::pair{std::move(*path), input->content.bytes};
    auto bytes = platform::readFile(*path);
    if (!bytes) return std::nullopt;
    return std::pair{std::move(*path), std::make_shared<const std::string>(std::move(*bytes))};
}

std::optional<ImagePart> fromFile(const records::Tolm& item, std::size_t number, bool preferJPEG,
                                  std::span<const records::RuckPack::Input> packInputs) {
    const auto entry = item.meta.find(records::metaKey::kFileURL);
    if (entry == item.meta.end()) return std::nullopt;
    auto file = readFileURL(entry->second, packInputs);
    if (!file) return std::nullopt;
    // A reference into the pair: only the pair's second half is moved from below, so the path is
    // still whole when its stem is taken.
    const auto& path = file->first;
    std::string extension = path.extension().string();
    // The type is judged by the file's name, not its content: "Photo.PNG" gives ".PNG", then
    // "PNG", and is looked up as "png".
    if (!extension.empty()) extension.erase(0, 1);
    NormalizedImageData normalized =
        normalizedImageData(tolms::SharedBytes(std::move(file->second)),
                            platform::ImageUtility::mimeType(platform::lowercased(extension)), preferJPEG);
    std::string stem = path.stem().string();
    if (stem.empty()) stem = "img_" + std::to_string(number);
    return ImagePart{"img" + std::to_string(number), stem + "." + normalized.fileExtension,
                     std::move(normalized.mimeType), std::move(normalized.data)};
}

std::optional<ImagePart> fromDataURL(const records::Tolm& item, std::size_t number, bool preferJPEG) {
    constexpr std::string_view kScheme = "data:";
    const std::string_view reference = item.dataRef;
    if (!reference.starts_with(kScheme)) return std::nullopt;
    const auto payload = platform::lastDataURLPiece(reference);
    if (!payload) return std::nullopt;
    auto bytes = platform::base64DecodeToString(*payload);
    if (!bytes || bytes->empty()) return std::nullopt;
    // Only a header that names its parameters names its type; "data:,…" is taken as PNG.
    const std::string_view header = reference.substr(kScheme.size(), reference.find(',') - kScheme.size());
    // For "data:image/webp;base64,AAAA" the header is the 17 characters "image/webp;base64" and
    // the type "image/webp". Without a semicolon even "data:image/webp,AAAA" counts as PNG.
    const auto semicolon = header.find(';');
    const std::string_view mimeType = semicolon == std::string_view::npos ? "image/png" : header.substr(0, semicolon);
    // Moving the decoded bytes away leaves mimeType intact, since it views the item's dataRef or a
    // literal.
    NormalizedImageData normalized = normalizedImageData(std::move(*bytes), mimeType, preferJPEG);
    return ImagePart{"img" + std::to_string(number), "img_" + std::to_string(number) + "." + normalized.fileExtension,
                     std::move(normalized.mimeType), std::move(normalized.data)};
}

}  // namespace

std::optional<std::filesystem::path> localFilePath(std::string_view text) {
    const auto url = tolms::URL::parse(text);
    if (!url || !url->isFileURL()) return std::nullopt;
    const std::string host = url->host();
    if (!host.empty() && host != "localhost") return std::nullopt;
    auto path = url->path();
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return std::filesystem::path(std::move(*path));
}

NormalizedImageData normalizedImageData(const tolms::SharedBytes& bytes, std::string_view mimeType, bool preferJPEG) {
    // Tested before the preference, so a JPEG is never compressed a second time. The match is
    // exact: "image/jpg" would go on to be re-encoded.
    if (mimeType == "image/jpeg") return {bytes, "image/jpeg", "jpg"};
    if (mimeType == "image/png" && !preferJPEG) return {bytes, "image/png", "png"};
    if (auto jpeg = encodedAsJPEG(std::as_bytes(std::span(bytes.bytes()))))
        return {madeBytes(*jpeg), "image/jpeg", "jpg"};
    if (mimeType == "image/png") return {bytes, "image/png", "png"};
    return {bytes, "application/octet-stream", "bin"};
}

std::optional<ImagePart> makeImagePart(const records::Tolm& item, std::size_t index, bool preferJPEG,
                                       std::span<const records::RuckPack::Input> packInputs) {
    const std::size_t number = index + 1;
    // A file that is named but cannot be read does not end the search: the item's dataRef is still
    // tried.
    if (auto part = fromFile(item, number, preferJPEG, packInputs)) return part;
    return fromDataURL(item, number, preferJPEG);
}

std::vector<ImagePart> imageParts(const std::vector<records::Tolm>& items, bool preferJPEG,
                                  std::span<const records::RuckPack::Input> packInputs) {
    std::vector<ImagePart> parts;
    std::size_t index = 0;
    for (const records::Tolm& item : items) {
        if (item.kind != records::Tolm::Kind::image) continue;
        if (auto part = makeImagePart(item, index, preferJPEG, packInputs)) parts.push_back(std::move(*part));
        // Counted even when the item gave no part. For a readable image, a text item, an
        // unreadable image and a readable image, the indexes are 0, none, 1 and 2, and the parts
        // are "img1" and "img3".
        ++index;
    }
    return parts;
}

records::ImagePartConversion imagePartConversion(bool preferJPEG, std::vector<records::RuckPack::Input> packInputs) {
    // The function owns the inputs, so it can outlive the caller's vector; the span made from them
    // lasts only for the call.
    return [preferJPEG, packInputs = std::move(packInputs)](const std::vector<records::Tolm>& items) {
        return imageParts(items, preferJPEG, packInputs);
    };
}

}  // namespace tamsel::jobs
