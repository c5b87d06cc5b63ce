#pragma once

// The application's own clipboard document, "com.tamsel.clipboard": the canvas editor's clipboard
// data, the asset files it refers to and the workspace they live in, so that shapes pasted into
// another workspace arrive with their media.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard_writing_error.hpp"
#include "records/tolm.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::workspace {

inline constexpr std::string_view kTamselClipboardType = "com.tamsel.clipboard";

using platform::PasteboardWritingError;

struct TamselClipboardContent {
    int version = 1;
    std::string tldrawClipboardData;
    std::map<std::string, std::string> assetFilenames;  // asset id → file name in "assets"
    std::string workspacePath;

    friend bool operator==(const TamselClipboardContent&, const TamselClipboardContent&) = default;
};

// What a paste reads from the document: "tldrawClipboardData" is required; "workspacePath" and
// "assetFilenames" are taken when they have the right type (a string, an object of strings; other
// members of the map are left out) and are otherwise absent. "version" is not read.
struct PastedClipboard {
    std::string tldrawClipboardData;
    std::optional<std::string> workspacePath;
    std::map<std::string, std::string> assetFilenames;
};

struct ClipboardParseError {
    std::string message;
};

[[nodiscard]] std::expected<PastedClipboard, ClipboardParseError> parsePastedClipboard(std::string_view json);

class TamselPasteboardItem {
public:
    TamselPasteboardItem(std::string tldrawClipboardData, std::map<std::string, std::string> assetFilenames,
                         std::string workspacePath);

    static std::vector<std::string> writeableTypes() { return {std::string(kTamselClipboardType)}; }
    std::vector<std::string> instanceWriteableTypes() const { return writeableTypes(); }

    // The compact JSON of the content, whatever type is asked for.
    [[nodiscard]] std::expected<std::string, PasteboardWritingError> loadData(std::string_view type = {}) const;

    const TamselClipboardContent& content() const noexcept { return content_; }

private:
    TamselClipboardContent content_;
};

// The public types a media item is offered under; the clipboard side maps them to MIME types.
enum class PasteboardType { movie, png, utf8PlainText, audio };

// The uniform type identifier: "public.movie", "public.png", "public.utf8-plain-text", "public.audio".
std::string_view identifier(PasteboardType type);

// One copied media item, offered to other applications under one public type chosen by its kind.
class TolmPasteboardItem {
public:
    explicit TolmPasteboardItem(records::Tolm tolm);

    static std::vector<PasteboardType> writeableTypes() {
        return {PasteboardType::movie, PasteboardType::png, PasteboardType::utf8PlainText, PasteboardType::audio};
    }
    // text, shape and composite: plain text; image: PNG; video: movie; audio: audio.
    std::vector<PasteboardType> instanceWriteableTypes() const;

    // The item's bytes, whatever type is asked for: the text of a text item; otherwise the
    // decoded payload of a data URL (not converted: JPEG bytes stay JPEG), or the contents of a
    // file URL, an http(s) URL (a 2xx answer is required) or a file path.
    [[nodiscard]] std::expected<std::string, PasteboardWritingError> loadData() const;

    const records::Tolm& tolm() const noexcept { return tolm_; }

private:
    records::Tolm tolm_;
};

// The result of bringing a pasted document's asset files into the current workspace.
struct PastedAssets {
    std::vector<std::string> copied;   // file names now in the current "assets" folder
    std::vector<std::string> present;  // already there, left alone
    std::vector<std::string> refused;  // names that are not a plain file name of the source folder
    std::vector<std::string> failed;   // missing, not a regular file, or not copyable
};

// When the document comes from another workspace, copies each named asset file from that
// workspace's "assets" folder into the current one. The names come from outside: only a plain file
// name (no folders, not "." or "..") that is a regular file inside the source folder is copied,
// and a file already present is never replaced.
PastedAssets copyPastedAssets(const PastedClipboard& pasted, const Workspace& current);

}  // namespace tamsel::workspace
