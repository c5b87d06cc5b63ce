/*
 * Rewrites a snapshot's text by collecting edits against a flat index and applying them together
 * at the end. process() works from cheap to costly: it indexes the text, walks the store once to
 * see whether a record qualifies, and only then goes over the assets and after them the audio
 * shapes. The asset pass has to come first, because it fills the table of new sources that the
 * audio pass consults before the text. replacementSrc() holds the rule for one asset and also
 * serves sanitize(), which edits a parsed record; both paths reduce their record to RecordFacts
 * first.
 */
#include "canvas/model/snapshot_processor.hpp"

#include <fmt/format.h>

#include <system_error>
#include <unordered_map>

#include "platform/data_url.hpp"
#include "platform/json_index.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/asset_paths.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::canvas {

using records::assetSource;
using records::canonicalAssetPath;
using records::fileInFolder;
using records::lastPathComponent;
using records::loopbackAssetPath;
namespace {

using Json = nlohmann::json;

bool isHandledAssetType(std::string_view type) {
    return type == "image" || type == "video" || type == "audio";
}

// The pointer leads into `object` and is good only while that value is neither changed nor
// destroyed.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* stringMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

using Value = platform::JsonIndex::Value;

std::optional<Value> objectMember(const Value& object, std::string_view key) {
    auto value = object.find(key);
    return value && value->isObject() ? value : std::nullopt;
}

std::optional<std::string> stringMember(const Value& object, std::string_view key) {
    const auto value = object.find(key);
    return value && value->isString() ? std::optional(value->string()) : std::nullopt;
}

// False also when the member is missing or is no string, so the audio pass writes "resolvedSrc"
// where it is absent or null.
bool isStringMember(const Value& object, std::string_view key, std::string_view text) {
    const auto value = object.find(key);
    return value && value->isString() && value->equals(text);
}

// The members of a store record the rules look at, found in one walk over its members.
struct RecordMembers {
    std::optional<Value> typeName;
    std::optional<Value> type;
    std::optional<Value> props;

    explicit RecordMembers(const Value& record) {
        record.forEachMember([this](const Value& name, const Value& value) {
            // Of equal names the last counts, as in the store's document.
            if (name.equals("typeName"))
                typeName = value;
            else if (name.equals("type"))
                type = value;
            else if (name.equals("props"))
                props = value;
        });
        // Checked after the walk, not during it, so that the last "props" decides: for {"props":
        // {}, "props": 5} the record ends up without props instead of falling back to the earlier
        // object.
        if (props && !props->isObject()) props.reset();
    }

    bool is(const std::optional<Value>& member, std::string_view text) const {
        return member && member->isString() && member->equals(text);
    }

    // Whether the rules could change this record: an asset whose source is inline media or a
    // loopback address, or an audio shape (whose asset has to be looked up).
    bool mayChange() const {
        if (is(typeName, "shape")) {
            return is(type, "audio");
        }
        if (!is(typeName, "asset") || !props) {
            return false;
        }
        const auto src = props->find("src");
        if (!src || !src->isString()) {
            return false;
        }
        // Sources are read as written unless they hold escapes (an inline picture can be megabytes).
        std::string decoded;
        // `text` only views other storage, so `decoded` is declared outside the branch below to
        // stay alive until the tests at the end.
        std::string_view text = src->raw();
        if (src->escaped()) {
            decoded = src->string();
            text = decoded;
        }
        // Neither "type" nor "isPlaceholder" is tested here, so the answer may be yes for a record
        // that replacementSrc() then leaves alone, such as a bookmark with a data URL. That costs
        // a full pass but changes nothing; a wrong no would skip a needed rewrite.
        return platform::dataURLAfterScheme(text).has_value() || loopbackAssetPath(text).has_value();
    }
};

// Gathers from the index the same facts that sanitize() gathers from a parsed record. The two have
// to apply the same tests, or one asset would be treated differently on the two paths.
AssetSrcSanitizer::RecordFacts factsOf(const RecordMembers& record) {
    AssetSrcSanitizer::RecordFacts facts;
    facts.handledAsset = record.is(record.typeName, "asset") && record.type && record.type->isString() &&
                         isHandledAssetType(record.type->string());
    if (const auto& props = record.props) {
        facts.propsIsObject = true;
        const auto placeholder = props->find("isPlaceholder");
        facts.isPlaceholder = placeholder && placeholder->isBoolean() && placeholder->boolean();
        facts.src = stringMember(*props, "src");
    }
    return facts;
}

using ProcessingError = CanvasSnapshotProcessor::ProcessingError;

ProcessingError errorOf(ProcessingError::Kind kind) {
    ProcessingError error;
    error.kind = kind;
    return error;
}

ProcessingError jsonErrorOf(platform::JsonError json) {
    ProcessingError error;
    error.kind = ProcessingError::Kind::json;
    error.jsonError = std::move(json);
    return error;
}

}  // namespace

// An empty saveAsset is allowed: replacementSrc() then treats a data URL as one that could not be
// stored.
AssetSrcSanitizer::AssetSrcSanitizer(std::filesystem::path assetsFolder, SaveAssetFunction saveAsset)
    : assetsFolder_(std::move(assetsFolder)),
      saveAsset_(std::move(saveAsset)),
      logger_(platform::Logger::defaultSubsystem(), "AssetSrcSanitizer") {}

std::optional<std::string> AssetSrcSanitizer::replacementSrc(const RecordFacts& record,
                                                             std::string_view recordId) const {
    if (!record.handledAsset || !record.propsIsObject || record.isPlaceholder || !record.src) {
        return std::nullopt;
    }
    const std::string& src = *record.src;
    if (const auto path = loopbackAssetPath(src)) {
        // A path that does not decode to text would make the snapshot unwritable; such an
        // address is left as it is.
        return canonicalAssetPath(*path);
    }
    if (const auto afterScheme = platform::dataURLAfterScheme(src)) {
        const std::string dataURL = "data:" + std::string(*afterScheme);
        // Calling an empty std::function would throw, so a missing store is turned into an
        // ordinary error value and takes the same path as a failed save.
        auto saved = saveAsset_ ? saveAsset_(recordId, dataURL)
                                : std::expected<std::string, std::string>(std::unexpected("no asset store"));
        // The name comes from a callback and is about to become part of a source, so one that
        // fileInFolder() does not accept is turned into a failure before it can be used.
        if (saved && !fileInFolder(assetsFolder_, *saved)) {
            saved = std::unexpected(fmt::format("unusable file name \"{}\"", *saved));
        }
        // On failure the record keeps its inline media, so nothing is lost from the snapshot and
        // the next run meets it again.
        if (!saved) {
            logger_.error(fmt::format("Failed to convert data URL for {}: {}", recordId, saved.error()));
            return std::nullopt;
        }
        return assetSource(*saved);
    }
    return std::nullopt;
}

bool AssetSrcSanitizer::sanitize(Json& record, std::string_view recordId) const {
    RecordFacts facts;
    const std::string* typeName = stringMember(record, "typeName");
    const std::string* type = stringMember(record, "type");
    facts.handledAsset = typeName != nullptr && *typeName == "asset" && type != nullptr && isHandledAssetType(*type);
    // member() returns a pointer to const; casting that away is allowed because `record` itself is
    // not const.
    Json* props = const_cast<Json*>(member(record, "props"));
    if (props != nullptr && props->is_object()) {
        facts.propsIsObject = true;
        const Json* placeholder = member(*props, "isPlaceholder");
        facts.isPlaceholder = placeholder != nullptr && placeholder->is_boolean() && placeholder->get<bool>();
        if (const std::string* src = stringMember(*props, "src")) {
            facts.src = *src;
        }
    }
    auto replacement = replacementSrc(facts, recordId);
    // A replacement exists only if propsIsObject was set above, so past this check `props` is not
    // null.
    if (!replacement) {
        return false;
    }
    (*props)["src"] = std::move(*replacement);
    return true;
}

std::string CanvasSnapshotProcessor::ProcessingError::message() const {
    switch (kind) {
        case Kind::invalidUTF8:
            return "Snapshot string is not valid UTF-8";
        case Kind::rootNotDictionary:
            return "Snapshot root is not a dictionary";
        case Kind::cannotRoundTrip:
            return "Could not encode processed snapshot back to String";
        case Kind::json:
            break;
    }
    return jsonError.message();
}

CanvasSnapshotProcessor::CanvasSnapshotProcessor(std::filesystem::path workspaceFolder, SaveAssetFunction saveAsset,
                                                 platform::Logger logger)
    : workspaceFolder_(std::move(workspaceFolder)), saveAsset_(std::move(saveAsset)), logger_(std::move(logger)) {}

bool CanvasSnapshotProcessor::mayChange(const platform::JsonIndex::Value& record) {
    return record.isObject() && RecordMembers(record).mayChange();
}

platform::Logger CanvasSnapshotProcessor::defaultLogger() {
    return platform::Logger(platform::Logger::defaultSubsystem("Kivoden"), "SnapshotProcessor");
}

std::expected<CanvasSnapshotProcessor::Result, CanvasSnapshotProcessor::ProcessingError>
CanvasSnapshotProcessor::process(std::string_view snapshotText) const {
    const auto index = platform::JsonIndex::build(snapshotText);
    if (!index) {
        // build() gives no reason, so the cause is found by a second look. UTF-8 comes first so
        // that bad bytes get their own kind and not whatever the parser would say of them.
        if (!platform::isValidUtf8(snapshotText)) {
            return std::unexpected(errorOf(ProcessingError::Kind::invalidUTF8));
        }
        TAMSEL_TRY_OR(platform::parseJson(snapshotText), jsonErrorOf);
        // The index reads everything the document reader reads, up to 4 GiB of text.
        return std::unexpected(jsonErrorOf(
            platform::JsonError{platform::JsonError::Kind::syntax, "", "", "the snapshot is larger than 4 GiB"}));
    }
    const Value root = index->root();
    if (!root.isObject()) {
        return std::unexpected(errorOf(ProcessingError::Kind::rootNotDictionary));
    }
    // A snapshot without a store, or with one that is no object, is not an error: there is nothing
    // to rewrite.
    const auto store = objectMember(root, "store");
    if (!store) {
        return Result{std::string(snapshotText), {}};
    }

    // Most saves have nothing to do: one walk over the records settles that, before they are put
    // in the store's order.
    bool anyMayChange = false;
    // Once the flag is set, the remaining records are passed over without a test. The walk also
    // sees members that a later equal id overrides, which can only make the answer yes too often.
    store->forEachMember([&](const Value&, const Value& record) {
        if (!anyMayChange) {
            anyMayChange = mayChange(record);
        }
    });
    if (!anyMayChange) {
        return Result{std::string(snapshotText), {}};
    }

    // The records as the store holds them: by id, the last of equal ids.
    const std::vector<platform::JsonIndex::NamedValue> records = store->namedMembers();
    const std::filesystem::path assetsFolder = workspaceFolder_ / "assets";
    const AssetSrcSanitizer sanitizer(assetsFolder, saveAsset_);
    std::vector<platform::JsonIndex::StringMemberEdit> edits;
    // Runs parallel to `records`, as `members` does: index i means the same record in all three.
    // An empty entry means the asset pass left that record alone.
    std::vector<std::optional<std::string>> newSrc(records.size());
    Result result;

    std::vector<RecordMembers> members;
    members.reserve(records.size());
    for (const auto& record : records) {
        members.emplace_back(record.value);
    }

    // Asset sources. Only asset records can change; the others are passed by at once.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& id = records[i].name;
        if (!records[i].value.isObject() || !members[i].is(members[i].typeName, "asset")) {
            continue;
        }
        AssetSrcSanitizer::RecordFacts facts = factsOf(members[i]);
        // A source under the assets path whose file is present needs no work. With the file
        // missing, the record goes on to the ordinary rule below.
        if (facts.src && facts.src->starts_with(records::kAssetsPath)) {
            const auto name = records::assetFileName(*facts.src);
            const auto file = name ? fileInFolder(assetsFolder, *name) : std::nullopt;
            // With the error code, exists() reports a failure as false instead of throwing, so an
            // unreadable path counts as a missing file.
            std::error_code ignored;
            if (file && std::filesystem::exists(*file, ignored)) {
                continue;
            }
        }
        auto replacement = sanitizer.replacementSrc(facts, id);
        if (!replacement) {
            continue;
        }
        // A replacement is written encoded; the file's own name is the decoded last segment.
        std::string filename = workspace::percentDecode(lastPathComponent(*replacement)).value_or(std::string());
        logger_.info(fmt::format("SnapshotProcessor – Converted asset {} → {}", id, filename));
        // replacementSrc() gives a value only when there are object props and a string source, so
        // both can be read here without a test.
        result.convertedAssets.push_back({id, *facts.src, *replacement, std::move(filename)});
        edits.push_back({members[i].props->id(), "src", *replacement});
        newSrc[i] = std::move(*replacement);
    }

    // Audio shapes follow their asset's source, as the asset pass left it.
    std::unordered_map<std::string_view, std::size_t> byId;
    // The keys are views of the names in `records`, which is const and outlives the map.
    byId.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        byId.emplace(records[i].name, i);
    }
    bool syncedAudio = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RecordMembers& record = members[i];
        if (!record.is(record.typeName, "shape") || !record.is(record.type, "audio")) {
            continue;
        }
        const std::string& id = records[i].name;
        const auto& props = record.props;
        const auto assetId = props ? stringMember(*props, "assetId") : std::nullopt;
        if (!assetId) {
            continue;
        }
        const auto asset = byId.find(*assetId);
        if (asset == byId.end()) {
            continue;
        }
        // The edits are not applied yet, so `members` still shows the old text. If an asset went
        // from a data URL to "/assets/a.png", only newSrc knows the new path, and reading the text
        // first would copy the old media into the shape.
        std::optional<std::string> assetSrc = newSrc[asset->second];
        if (!assetSrc) {
            const auto& assetProps = members[asset->second].props;
            assetSrc = assetProps ? stringMember(*assetProps, "src") : std::nullopt;
        }
        // A shape already in step gets no edit, since a single edit would have the whole text
        // written anew.
        if (!assetSrc || isStringMember(*props, "resolvedSrc", *assetSrc)) {
            continue;
        }
        edits.push_back({props->id(), "resolvedSrc", *assetSrc});
        // convertedAssets lists assets only; without this flag a run that changed nothing but
        // audio shapes would return the old text below and drop its edits.
        syncedAudio = true;
        logger_.info(fmt::format("SnapshotProcessor – Synced audio shape {} resolvedSrc to {}", id, *assetSrc));
    }

    if (result.convertedAssets.empty() && !syncedAudio) {
        result.text = std::string(snapshotText);
        return result;
    }
    // Pretty-printed, "/" unescaped, members ordered by name.
    auto written = TAMSEL_TRY_OR(index->prettyText(edits), jsonErrorOf);
    // The writer checked the text it added, and the rest was checked when read: the result is
    // UTF-8 (cannotRoundTrip cannot arise here).
    result.text = std::move(written);
    return result;
}

}  // namespace tamsel::canvas
