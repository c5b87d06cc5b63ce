#pragma once

// Media that reaches the application as a data URL is stored as a plain file in the workspace's
// "assets" folder, so that collections refer to it by name instead of carrying its bytes inline.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/logger.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::workspace {

struct AssetError {
    enum class Kind {
        unsupportedMimeType,  // carries the MIME type; raised by nothing today
        invalidDataURL,
        base64DecodingFailed,
        invalidFileName,  // the name is not a plain file name ("", ".", "..")
        fileSystem,       // carries the file system's description
    };
    Kind kind;
    std::string detail;

    std::string message() const;
    friend bool operator==(const AssetError&, const AssetError&) = default;
};

struct SavedAsset {
    std::string filename;                           // name and extension, no folder
    std::optional<std::pair<int, int>> dimensions;  // pixel width and height of an image
    friend bool operator==(const SavedAsset&, const SavedAsset&) = default;
};

class WorkspaceAssetManager {
public:
    explicit WorkspaceAssetManager(Workspace workspace);

    // Stores the data URL's bytes as `filename` (":" becomes "_") plus the extension of its MIME
    // type, and answers the name it is stored under. An existing file of that name is never
    // changed: when it holds exactly these bytes its name is returned without writing; when it
    // holds other bytes, these go under `filename` + "-" + 16 hex digits of their SHA-256 (plus
    // "-2", "-3" ... should that be taken by other bytes too). Only the last path component of
    // `filename` is used.
    [[nodiscard]] std::expected<SavedAsset, AssetError> saveAsset(std::string_view filename,
                                                                  std::string_view dataURL) const;

    const Workspace& workspace() const noexcept { return workspace_; }

private:
    Workspace workspace_;
    platform::Logger logger_;
};

}  // namespace tamsel::workspace
