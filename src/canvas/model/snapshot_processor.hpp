#pragma once

// The last step before the canvas is written to its collection file: asset records whose source
// is still inline media (a data URL) or an absolute address of the loopback asset server get the
// relative path "/assets/" + file name, the media being stored in the workspace's "assets" folder,
// and audio shapes whose "resolvedSrc" no longer matches their asset's "src" are brought in step.
//
// A save usually finds nothing to do; the text then comes back exactly as given, after a single
// streaming pass over it. Otherwise the snapshot is rewritten as pretty-printed JSON with every
// member it does not name carried over unchanged (members ordered by name).

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/logger.hpp"

namespace tamsel::canvas {

// Stores the media of a data URL in the workspace's "assets" folder under a name made from
// `filename` (the asset id) and returns the file name, or a description of the failure. When the
// file exists already it writes nothing and returns the name all the same.
using SaveAssetFunction =
    std::function<std::expected<std::string, std::string>(std::string_view filename, std::string_view dataURL)>;

// Rewrites the source of one asset record.
class AssetSrcSanitizer {
public:
    AssetSrcSanitizer(std::filesystem::path assetsFolder, SaveAssetFunction saveAsset);

    // True when the record was changed; otherwise the record is left exactly as it was. Never
    // throws: a data URL that cannot be stored is logged.
    bool sanitize(nlohmann::json& record, std::string_view recordId) const;

private:
    std::filesystem::path assetsFolder_;
    SaveAssetFunction saveAsset_;
    platform::Logger logger_;
};

class CanvasSnapshotProcessor {
public:
    struct ConvertedAsset {
        std::string assetId;
        std::string oldSrc;
        std::string newSrc;
        std::string filename;
        friend bool operator==(const ConvertedAsset&, const ConvertedAsset&) = default;
    };

    struct ProcessingError {
        enum class Kind {
            invalidUTF8,        // "Snapshot string is not valid UTF-8"
            rootNotDictionary,  // "Snapshot root is not a dictionary"
            cannotRoundTrip,    // "Could not encode processed snapshot back to String"
            json,               // the JSON reader's or writer's own error
        };
        Kind kind = Kind::json;
        platform::JsonError jsonError;
        std::string message() const;
    };

    struct Result {
        std::string text;
        std::vector<ConvertedAsset> convertedAssets;
    };

    // The snapshot save makes its logger with subsystem defaultSubsystem("Kivoden") and category
    // "SnapshotProcessor".
    CanvasSnapshotProcessor(std::filesystem::path workspaceFolder, SaveAssetFunction saveAsset,
                            platform::Logger logger = defaultLogger());

    std::expected<Result, ProcessingError> process(std::string_view snapshotText) const;

    static platform::Logger defaultLogger();

private:
    std::expected<Result, ProcessingError> rewrite(std::string_view snapshotText) const;

    std::filesystem::path workspaceFolder_;
    SaveAssetFunction saveAsset_;
    platform::Logger logger_;
};

}  // namespace tamsel::canvas
