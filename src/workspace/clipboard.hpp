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

#include "workspace/workspace.hpp"

namespace tamsel::workspace {

inline constexpr std::string_view kTamselClipboardType = "com.tamsel.clipboard";

// Why a pasteboard item could not give its bytes.
struct PasteboardWritingError {
    enum class Kind { encodingError, invalidTypeIdentifier };
    Kind kind;
    std::string underlying;  // the cause's description (encodingError)

    std::string message() const;
    friend bool operator==(const PasteboardWritingError&, const PasteboardWritingError&) = default;
};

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

std::expected<PastedClipboard, ClipboardParseError> parsePastedClipboard(std::string_view json);

class TamselPasteboardItem {
public:
    TamselPasteboardItem(std::string tldrawClipboardData, std::map<std::string, std::string> assetFilenames,
                         std::string workspacePath);

    static std::vector<std::string> writeableTypes() { return {std::string(kTamselClipboardType)}; }
    std::vector<std::string> instanceWriteableTypes() const { return writeableTypes(); }

    // The compact JSON of the content, whatever type is asked for.
    std::expected<std::string, PasteboardWritingError> loadData(std::string_view type = {}) const;

    const TamselClipboardContent& content() const noexcept { return content_; }

private:
    TamselClipboardContent content_;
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
