#pragma once

// The last step before the canvas is written to its collection file: asset records whose source
// is still inline media (a data URL) or an absolute address of the loopback asset server get the
// relative path "/assets/" + file name, the media being stored in the workspace's "assets" folder,
// and audio shapes whose "resolvedSrc" no longer matches their asset's "src" are brought in step.
//
// A save usually finds nothing to do; the text then comes back exactly as given. Either way the
// text is read once into a flat index (platform/json_index.hpp), not into a document: a rewrite
// writes the snapshot as pretty-printed JSON straight from the text, with every member it does
// not name carried over unchanged (members ordered by name, as the document writer orders them).

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_index.hpp"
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

    // What the rules look at in one record.
    struct RecordFacts {
        bool handledAsset = false;  // "typeName" "asset" and "type" "image", "video" or "audio"
        bool propsIsObject = false;
        bool isPlaceholder = false;      // "props"."isPlaceholder" is the boolean true
        std::optional<std::string> src;  // "props"."src" when it is a string
    };

    // The new "props"."src" of the record described, or nothing when it stays. A data URL is
    // stored in the assets folder on the way; one that cannot be stored is logged.
    std::optional<std::string> replacementSrc(const RecordFacts& record, std::string_view recordId) const;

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

    [[nodiscard]] std::expected<Result, ProcessingError> process(std::string_view snapshotText) const;

    // Whether process() could change `record`, a value of the store, in any snapshot: an asset
    // whose source is inline media or a loopback address, or an audio shape (which follows its
    // asset). A snapshot none of whose records could comes back from process() as it was given.
    static bool mayChange(const platform::JsonIndex::Value& record);

    static platform::Logger defaultLogger();

private:
    std::filesystem::path workspaceFolder_;
    SaveAssetFunction saveAsset_;
    platform::Logger logger_;
};

}  // namespace tamsel::canvas
