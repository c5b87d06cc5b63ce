#include "records/input_copier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/asset_paths.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/transport.hpp"

namespace tamsel::records {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShapeReferencePrefix = "TLDraw shape reference: ";
// Pieces the kernel copies at a time, and the buffer that reads or hashes them.
constexpr std::size_t kCopyChunk = 8 << 20;
constexpr std::size_t kHashChunk = 1 << 20;
// How much of a copy may wait for the disk before the copy waits for it.
constexpr std::size_t kWriteBehindWindow = 64 << 20;

InputCopyError failure(InputCopyError::Kind kind, std::string description) {
    return InputCopyError{kind, std::move(description)};
}

InputCopyError fileFailure(const platform::FileError& error) {
    return failure(InputCopyError::Kind::fileSystem, error.message());
}

// The first `count` code points, never cutting a UTF-8 sequence.
std::string_view prefixOfCodePoints(std::string_view text, std::size_t count) {
    std::size_t index = 0;
    for (std::size_t seen = 0; seen < count && index < text.size(); ++seen) {
        UChar32 ignored = 0;
        U8_NEXT(text.data(), index, text.size(), ignored);
    }
    return text.substr(0, index);
}

InputCopyError unsupported(std::string_view reference) {
    return failure(InputCopyError::Kind::unsupportedReference,
                   fmt::format("Unsupported ref: {}", prefixOfCodePoints(reference, 60)));
}

bool isUrlCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A job's inputs are copies of what stays on the canvas and in the workspace: a crash that takes
// one loses nothing a person made, so they cost no flush (a job flushes only its outputs and its
// final manifest).
constexpr platform::Durability kInputDurability = platform::Durability::none;

[[nodiscard]] std::expected<std::string, InputCopyError> writeBytes(std::string_view bytes,
                                                                    const fs::path& destination) {
    TAMSEL_TRY_OR(platform::writeFileAtomically(destination, bytes, kInputDurability), fileFailure);
    return platform::sha256Hex(bytes);
}

// Whether `file` (symbolic links resolved) lies inside one of the folders.
bool insideAllowedFolder(const fs::path& file, const std::vector<fs::path>& folders) {
    std::error_code error;
    const fs::path resolved = fs::canonical(file, error);
    if (error) {
        return false;
    }
    for (const fs::path& folder : folders) {
        const fs::path root = fs::weakly_canonical(folder, error);
        if (error) {
            continue;
        }
        const auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        if (rootEnd == root.end() && fileIt != resolved.end()) {
            return true;
        }
    }
    return false;
}

// The kernel copies the file piece by piece (sharing blocks where the file system can, so that
// btrfs and XFS write no data at all), and each piece is read back from the copy and hashed while
// the next one is copied. Nothing when the kernel cannot copy between these two files; the caller
// then copies through its own buffer.
std::optional<std::expected<void, InputCopyError>> copyInKernel(int source, platform::AtomicFile& target,
                                                                platform::Sha256& hasher,
                                                                const InputCopyOptions& options) {
    auto first = target.appendCopyOf(source, 0, kCopyChunk);
    if (!first) {
        const int code = first.error().code;
        if (code == EXDEV || code == EOPNOTSUPP || code == ENOSYS || code == EINVAL) {
            return std::nullopt;
        }
        return std::unexpected(fileFailure(first.error()));
    }
    std::unique_ptr<std::byte[]> buffer(new std::byte[kHashChunk]);
    std::uint64_t offset = 0;
    std::size_t copied = *first;
    while (copied > 0) {
        const std::uint64_t piece = offset;
        offset += copied;
        auto next = std::async(std::launch::async,
                               [&target, source, offset] { return target.appendCopyOf(source, offset, kCopyChunk); });
        for (std::size_t done = 0; done < copied;) {
            const std::size_t want = std::min(kHashChunk, copied - done);
            auto got = target.readBack(piece + done, std::span(buffer.get(), want));
            if (!got || *got == 0) {
                next.wait();
                return std::unexpected(got ? failure(InputCopyError::Kind::fileSystem, "The copy ended early")
                                           : fileFailure(got.error()));
            }
            hasher.update(std::span<const std::byte>(buffer.get(), *got));
            done += *got;
        }
        auto appended = TAMSEL_TRY_OR(next.get(), fileFailure);
        if (options.stop.stop_requested()) {
            return std::unexpected(failure(InputCopyError::Kind::cancelled, "Cancelled"));
        }
        copied = appended;
    }
    return std::expected<void, InputCopyError>{};
}

// Reads the file and writes each piece while hashing it.
[[nodiscard]] std::expected<void, InputCopyError> copyThroughBuffer(int source, const fs::path& sourcePath,
                                                                    platform::AtomicFile& target,
                                                                    platform::Sha256& hasher,
                                                                    const InputCopyOptions& options) {
    std::unique_ptr<std::byte[]> buffer(new std::byte[kHashChunk]);
    while (true) {
        if (options.stop.stop_requested()) {
            return std::unexpected(failure(InputCopyError::Kind::cancelled, "Cancelled"));
        }
        const ssize_t count = ::read(source, buffer.get(), kHashChunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(fileFailure(platform::FileError{"read", sourcePath, errno}));
        }
        if (count == 0) {
            return {};
        }
        const std::span<const std::byte> chunk(buffer.get(), static_cast<std::size_t>(count));
        // Writing and hashing one chunk at the same time keeps a large copy close to the cost of
        // hashing alone.
        auto writing = std::async(std::launch::async, [&] { return target.write(chunk); });
        hasher.update(chunk);
        TAMSEL_TRY_OR(writing.get(), fileFailure);
    }
}

// Copies a file through a temporary beside the destination and returns the hash of what was
// stored. The copy is made durable before it takes the destination's name, but it does not wait
// for the disk at the end alone: writing to the disk runs alongside the copy (write-behind).
[[nodiscard]] std::expected<std::string, InputCopyError> copyFile(const fs::path& source, const fs::path& destination,
                                                                  const InputCopyOptions& options) {
    if (!insideAllowedFolder(source, options.allowedSourceFolders)) {
        return std::unexpected(failure(InputCopyError::Kind::sourceNotAllowed,
                                       fmt::format("Input file is outside the workspace: {}", source.string())));
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error))) {
        return std::unexpected(failure(InputCopyError::Kind::fileSystem,
                                       fmt::format("Cannot copy to {}: File exists", destination.string())));
    }
    // A FIFO or a device as an input would block the open or the reads for ever: regular files only.
    const auto opened = TAMSEL_TRY_OR(platform::ReadableFile::open(source), fileFailure);
    const int fd = opened.descriptor();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto target = TAMSEL_TRY_OR(platform::AtomicFile::create(destination), fileFailure);
    target.setWriteBehind(kWriteBehindWindow);
    platform::Sha256 hasher;
    auto copied = copyInKernel(fd, target, hasher, options);
    if (!copied) {
        copied = copyThroughBuffer(fd, source, target, hasher, options);
    }
    if (!*copied) {
        return std::unexpected(copied->error());
    }
    TAMSEL_TRY_OR(target.commit(kInputDurability), fileFailure);
    return platform::hexString(hasher.finish());
}

[[nodiscard]] std::expected<std::string, InputCopyError> download(std::string_view reference,
                                                                  const fs::path& destination,
                                                                  const InputCopyOptions& options) {
    // Only this run's own asset server: a bare "http://localhost" prefix would also let
    // "http://localhost.example.org" through.
    const auto url = tolms::URL::parse(reference);
    if (!url || url->scheme() != "http" || !isLoopbackHost(url->host()) || !options.assetServerPort ||
        url->port() != *options.assetServerPort || !loopbackAssetPath(reference)) {
        return std::unexpected(unsupported(reference));
    }
    tolms::URLRequest request;
    request.url = *url;
    request.httpMethod = "GET";
    tolms::DefaultTransport transport;
    const auto answer =
        TAMSEL_TRY_OR(transport.download(request, destination.parent_path(), options.stop), [](auto&& error) {
            return failure(error.code == tolms::URLError::Code::cancelled ? InputCopyError::Kind::cancelled
                                                                          : InputCopyError::Kind::download,
                           error.message());
        });
    const fs::path temporary = answer.location;
    auto removeTemporary = [&] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };
    const int status = answer.response.http ? answer.response.http->statusCode : 0;
    if (!tolms::isSuccessStatus(status)) {
        removeTemporary();
        return std::unexpected(
            failure(InputCopyError::Kind::download, fmt::format("Asset download failed with HTTP status {}", status)));
    }
    auto digest = platform::sha256FileHex(temporary);
    if (!digest) {
        removeTemporary();
        return std::unexpected(failure(InputCopyError::Kind::fileSystem, digest.error().message()));
    }
    if (auto moved = platform::moveReplacing(temporary, destination); !moved) {
        removeTemporary();
        return std::unexpected(fileFailure(moved.error()));
    }
    return std::move(*digest);
}

bool isNameCharacter(UChar32 c) {
    return u_isalpha(c) || u_isdigit(c) || c == '-' || c == '_';
}

}  // namespace

int InputCopyError::code() const {
    switch (kind) {
        case Kind::invalidDataUrl:
            return 1;
        case Kind::unsupportedReference:
            return 2;
        case Kind::invalidFileUrl:
            return 3;
        default:
            return 0;
    }
}

std::optional<ReferenceParts> parseReference(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUrlCharacter(text[i])) {
            return std::nullopt;
        }
        if (text[i] == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) {
            return std::nullopt;
        }
    }
    ReferenceParts parts;
    std::string_view rest = text;
    const auto colon = rest.find(':');
    const auto firstDelimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter &&
        std::isalpha(static_cast<unsigned char>(rest[0]))) {
        parts.scheme = platform::lowercased(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        if (const auto portColon = authority.rfind(':');
            portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
            host = authority.substr(0, portColon);
            const std::string_view portText = authority.substr(portColon + 1);
            if (!portText.empty()) {
                int port = 0;
                for (char c : portText) {
                    if (c < '0' || c > '9' || port > 65535) {
                        return std::nullopt;
                    }
                    port = port * 10 + (c - '0');
                }
                if (port > 65535) {
                    return std::nullopt;
                }
                parts.port = port;
            }
        }
        parts.host = platform::lowercased(host);
    }
    parts.path = std::string(rest.substr(0, std::min(rest.find_first_of("?#"), rest.size())));
    return parts;
}

std::optional<std::string> referenceLastPathComponent(std::string_view reference) {
    const auto parts = parseReference(reference);
    if (!parts) {
        return std::nullopt;
    }
    std::string_view path = parts->path;
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const auto decoded = platform::percentDecode(records::lastPathComponent(path));
    if (!decoded || decoded->empty()) {
        return std::nullopt;
    }
    return decoded;
}

std::string inputFileExtension(const Tolm& item) {
    if (const auto last = referenceLastPathComponent(item.dataRef)) {
        const auto dot = last->rfind('.');
        if (dot != std::string::npos && dot > 0 && dot + 1 < last->size()) {
            const std::string lower = platform::lowercased(std::string_view(*last).substr(dot + 1));
            std::string result;
            bool pendingSeparator = false;
            std::size_t index = 0;
            while (index < lower.size()) {
                const std::size_t start = index;
                UChar32 c = 0;
                U8_NEXT(lower.data(), index, lower.size(), c);
                if (c >= 0 && isNameCharacter(c)) {
                    if (pendingSeparator && !result.empty()) {
                        result += '-';
                    }
                    pendingSeparator = false;
                    result.append(lower, start, index - start);
                } else {
                    pendingSeparator = true;
                }
            }
            return result;
        }
    }
    const auto mime = item.meta.find(metaKey::kMime);
    if (mime == item.meta.end()) {
        return "bin";
    }
    const std::string lower = platform::lowercased(mime->second);
    for (const auto& [needle, extension] : std::array{std::pair{"png", "png"}, std::pair{"jpeg", "jpg"},
                                                      std::pair{"gif", "gif"}, std::pair{"webp", "webp"}}) {
        if (lower.find(needle) != std::string::npos) {
            return extension;
        }
    }
    return "bin";
}

std::expected<std::string, InputCopyError> copyInputReference(std::string_view reference, Tolm::Kind kind,
                                                              const fs::path& destination,
                                                              const InputCopyOptions& options) {
    if (options.stop.stop_requested()) {
        return std::unexpected(failure(InputCopyError::Kind::cancelled, "Cancelled"));
    }
    if (reference.starts_with("data:image") || reference.starts_with("data:video")) {
        const auto marker = reference.find("base64,");
        if (marker == std::string_view::npos) {
            return std::unexpected(failure(InputCopyError::Kind::invalidDataUrl, "Invalid data URL"));
        }
        const auto bytes = platform::base64DecodeToString(reference.substr(marker + 7));
        if (!bytes) {
            return std::unexpected(failure(InputCopyError::Kind::invalidDataUrl, "Invalid data URL"));
        }
        return writeBytes(*bytes, destination);
    }
    if (reference.starts_with("file://")) {
        const auto parts = parseReference(reference);
        const auto path = parts ? platform::percentDecode(parts->path) : std::nullopt;
        if (!parts || !path || (parts->host && !parts->host->empty() && *parts->host != "localhost") ||
            !path->starts_with('/')) {
            return std::unexpected(
                failure(InputCopyError::Kind::invalidFileUrl, fmt::format("Invalid file URL: {}", reference)));
        }
        return copyFile(fs::path(*path), destination, options);
    }
    if (reference.starts_with("/")) {
        if (reference.find('\0') != std::string_view::npos) {
            return std::unexpected(unsupported(reference));
        }
        if (options.assetsFolder && reference.starts_with(kAssetsPath)) {
            const auto name = assetFileName(reference);
            if (!name) {
                return std::unexpected(unsupported(reference));
            }
            return copyFile(*options.assetsFolder / *name, destination, options);
        }
        return copyFile(fs::path(reference), destination, options);
    }
    if (loopbackUrlPath(reference)) {
        return download(reference, destination, options);
    }
    const bool shapeLike = kind == Tolm::Kind::shape || kind == Tolm::Kind::composite;
    if (reference.find("://") != std::string_view::npos || reference.starts_with("data:") || !shapeLike) {
        // An image, video or audio item whose reference is empty or unknown has no content to
        // copy; writing the reference text under its media name would pass it off as media.
        return std::unexpected(unsupported(reference));
    }
    return writeBytes(fmt::format("{}{}", kShapeReferencePrefix, reference), destination);
}

}  // namespace tamsel::records
