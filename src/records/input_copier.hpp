#pragma once
// Turns the reference an input item carries (a data URL, a file URL or path, an address on the
// loopback asset server or a workspace asset path, a canvas shape reference) into a file in a job
// folder's "inputs". Every file lands through a temporary that is made durable and renamed, so a
// crash never leaves a partial input behind; the hash is that of the bytes stored, taken as they
// are written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "records/tolm.hpp"

namespace tamsel::records {

struct InputCopyError {
    enum class Kind {
        invalidDataUrl,        // code 1: an image or video data URL without valid base64
        unsupportedReference,  // code 2: a scheme or data URL type the copier does not take
        invalidFileUrl,        // code 3: a "file://" reference that is no URL
        sourceNotAllowed,      // a file outside the folders inputs may come from
        fileSystem,            // copying or writing failed; the destination is left as it was
        download,              // the asset server did not answer with the file
        cancelled,
    };
    Kind kind = Kind::fileSystem;
    std::string description;

    // The error domain of the coded cases.
    static constexpr std::string_view kDomain = "RuckPackBuilder";
    // 1, 2 or 3 for the coded cases, 0 for the others.
    int code() const;
    std::string message() const { return description; }
};

struct InputCopyOptions {
    // The port of this run's loopback asset server; loopback references to another port, or any
    // when this is absent, are refused.
    std::optional<std::uint16_t> assetServerPort;
    // Folders a file reference may point into (after symbolic links are resolved); the page
    // decides the references, so nothing else on the disk may be copied into a job folder.
    std::vector<std::filesystem::path> allowedSourceFolders;
    // The workspace's "assets" folder, where a reference "/assets/<name>" (the form the canvas saves
    // its media under) points; without it such a reference is a plain path.
    std::optional<std::filesystem::path> assetsFolder;
    std::stop_token stop;
};

// The extension (no dot) under which a non-text item is stored: its reference's path extension,
// lower-cased and reduced to letters, digits, "-" and "_"; otherwise from its "mime" metadata
// (png, jpg, gif, webp), else "bin".
std::string inputFileExtension(const Tolm& item);

// Writes the content `reference` names to `destination` and returns the bare hex SHA-256 of the
// bytes written. Copies of files refuse an existing destination; other writes replace it. Only
// items of kind shape or composite may be written as a shape reference text.
[[nodiscard]] std::expected<std::string, InputCopyError> copyInputReference(std::string_view reference, Tolm::Kind kind,
                                                                            const std::filesystem::path& destination,
                                                                            const InputCopyOptions& options);

// The pieces of a reference the copier and the pack read. A reference parses when it holds only
// characters a URL may hold (no spaces, controls or non-ASCII, "%" only before two hex digits).
struct ReferenceParts {
    std::string scheme;  // lower-cased; empty for a path or relative reference
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;  // still percent-encoded
};
std::optional<ReferenceParts> parseReference(std::string_view reference);
// The percent-decoded last component of a parsed reference's path; nothing when it is empty.
std::optional<std::string> referenceLastPathComponent(std::string_view reference);

}  // namespace tamsel::records
