#include "canvas/model/snapshot_processor.hpp"

#include <fmt/format.h>

#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "canvas/model/asset_paths.hpp"
#include "platform/unicode.hpp"

namespace tamsel::canvas {
namespace {

using Json = nlohmann::ordered_json;

bool isHandledAssetType(std::string_view type) {
    return type == "image" || type == "video" || type == "audio";
}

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

// What the rewrite rules look at in one store record, gathered without building a document.
struct RecordFacts {
    std::optional<std::string> typeName;
    std::optional<std::string> type;
    bool propsIsObject = false;
    std::optional<std::string> src;
    bool isPlaceholder = false;
    std::optional<std::string> assetId;
    std::optional<std::string> resolvedSrc;
};

// A streaming reader that checks the whole text is JSON and keeps the few facts of each store
// record that decide whether the snapshot needs rewriting. Duplicate members resolve as in the
// document reader: the last one wins.
class StoreScanner : public nlohmann::json_sax<nlohmann::json> {
public:
    enum class Root { none, object, other };

    Root root = Root::none;
    std::unordered_map<std::string, RecordFacts> records;
    std::optional<std::string> parseError;

    bool null() override { return scalar(Scalar::other); }
    bool boolean(bool value) override { return scalar(value ? Scalar::trueValue : Scalar::other); }
    bool number_integer(number_integer_t) override { return scalar(Scalar::other); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Scalar::other); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::other); }
    bool string(string_t& value) override { return scalar(Scalar::string, &value); }
    bool binary(binary_t&) override { return scalar(Scalar::other); }

    bool start_object(std::size_t) override {
        value(Scalar::object, nullptr);
        stack_.push_back({true, {}});
        return true;
    }
    bool key(string_t& name) override {
        stack_.back().key = std::move(name);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        value(Scalar::other, nullptr);
        stack_.push_back({false, {}});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        parseError = error.what();
        return false;
    }

private:
    enum class Scalar { string, trueValue, object, other };
    struct Frame {
        bool object;
        std::string key;
    };

    bool scalar(Scalar kind, std::string* text = nullptr) {
        value(kind, text);
        return true;
    }

    bool inStore() const {
        return stack_.size() >= 2 && stack_[0].object && stack_[0].key == "store" && stack_[1].object;
    }

    void value(Scalar kind, std::string* text) {
        const std::size_t depth = stack_.size();
        if (depth == 0) {
            root = kind == Scalar::object ? Root::object : Root::other;
            return;
        }
        if (depth == 1) {
            if (stack_[0].object && stack_[0].key == "store") {
                records.clear();
            }
            return;
        }
        if (!inStore()) {
            return;
        }
        if (depth == 2) {
            if (kind == Scalar::object) {
                current_ = &(records[stack_[1].key] = RecordFacts{});
            } else {
                records.erase(stack_[1].key);
                current_ = nullptr;
            }
            return;
        }
        if (current_ == nullptr || !stack_[2].object) {
            return;
        }
        auto textOrNone = [&]() -> std::optional<std::string> {
            return kind == Scalar::string ? std::optional<std::string>(std::move(*text)) : std::nullopt;
        };
        const std::string& field = stack_[2].key;
        if (depth == 3) {
            if (field == "typeName") {
                current_->typeName = textOrNone();
            } else if (field == "type") {
                current_->type = textOrNone();
            } else if (field == "props") {
                const RecordFacts keep{current_->typeName, current_->type};
                *current_ = keep;
                current_->propsIsObject = kind == Scalar::object;
            }
            return;
        }
        if (depth == 4 && field == "props" && stack_[3].object) {
            const std::string& prop = stack_[3].key;
            if (prop == "src") {
                current_->src = textOrNone();
            } else if (prop == "isPlaceholder") {
                current_->isPlaceholder = kind == Scalar::trueValue;
            } else if (prop == "assetId") {
                current_->assetId = textOrNone();
            } else if (prop == "resolvedSrc") {
                current_->resolvedSrc = textOrNone();
            }
        }
    }

    std::vector<Frame> stack_;
    RecordFacts* current_ = nullptr;
};

bool sanitizerWouldChange(const RecordFacts& r) {
    if (r.typeName != "asset" || !r.type || !isHandledAssetType(*r.type) || !r.propsIsObject ||
        r.isPlaceholder || !r.src) {
        return false;
    }
    return loopbackAssetPath(*r.src).has_value() || r.src->starts_with("data:");
}

bool audioShapeOutOfStep(const RecordFacts& r, const std::unordered_map<std::string, RecordFacts>& records) {
    if (r.typeName != "shape" || r.type != "audio" || !r.propsIsObject || !r.assetId) {
        return false;
    }
    const auto asset = records.find(*r.assetId);
    if (asset == records.end() || !asset->second.propsIsObject || !asset->second.src) {
        return false;
    }
    return r.resolvedSrc != asset->second.src;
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

AssetSrcSanitizer::AssetSrcSanitizer(std::filesystem::path assetsFolder, SaveAssetFunction saveAsset)
    : assetsFolder_(std::move(assetsFolder)),
      saveAsset_(std::move(saveAsset)),
      logger_(platform::Logger::defaultSubsystem(), "AssetSrcSanitizer") {}

bool AssetSrcSanitizer::sanitize(Json& record, std::string_view recordId) const {
    const std::string* typeName = stringMember(record, "typeName");
    const std::string* type = stringMember(record, "type");
    if (typeName == nullptr || *typeName != "asset" || type == nullptr || !isHandledAssetType(*type)) {
        return false;
    }
    Json* props = const_cast<Json*>(member(record, "props"));
    if (props == nullptr || !props->is_object()) {
        return false;
    }
    if (const Json* placeholder = member(*props, "isPlaceholder");
        placeholder != nullptr && placeholder->is_boolean() && placeholder->get<bool>()) {
        return false;
    }
    const std::string* src = stringMember(*props, "src");
    if (src == nullptr) {
        return false;
    }
    if (const auto path = loopbackAssetPath(*src)) {
        // A path that does not decode to text would make the snapshot unwritable; such an
        // address is left as it is.
        auto decoded = percentDecoded(*path);
        if (!decoded) {
            return false;
        }
        (*props)["src"] = std::move(*decoded);
        return true;
    }
    if (src->starts_with("data:")) {
        auto saved = saveAsset_ ? saveAsset_(recordId, *src)
                                : std::expected<std::string, std::string>(std::unexpected("no asset store"));
        if (saved && !fileInFolder(assetsFolder_, *saved)) {
            saved = std::unexpected(fmt::format("unusable file name \"{}\"", *saved));
        }
        if (!saved) {
            logger_.error(fmt::format("Failed to convert data URL for {}: {}", recordId, saved.error()));
            return false;
        }
        (*props)["src"] = "/assets/" + *saved;
        return true;
    }
    return false;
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

CanvasSnapshotProcessor::CanvasSnapshotProcessor(std::filesystem::path workspaceFolder,
                                                 SaveAssetFunction saveAsset, platform::Logger logger)
    : workspaceFolder_(std::move(workspaceFolder)), saveAsset_(std::move(saveAsset)), logger_(std::move(logger)) {}

platform::Logger CanvasSnapshotProcessor::defaultLogger() {
    return platform::Logger(platform::Logger::defaultSubsystem("Kivoden"), "SnapshotProcessor");
}

std::expected<CanvasSnapshotProcessor::Result, CanvasSnapshotProcessor::ProcessingError>
CanvasSnapshotProcessor::process(std::string_view snapshotText) const {
    StoreScanner scanner;
    const bool parsed = nlohmann::json::sax_parse(snapshotText, &scanner, nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
    if (!parsed) {
        if (!platform::isValidUtf8(snapshotText)) {
            return std::unexpected(errorOf(ProcessingError::Kind::invalidUTF8));
        }
        // The document reader words the failure the way every other reader of the application does.
        auto error = platform::parseJson(snapshotText);
        return std::unexpected(jsonErrorOf(error ? platform::JsonError{platform::JsonError::Kind::syntax, "", "",
                                                                       scanner.parseError.value_or("")}
                                                 : error.error()));
    }
    if (scanner.root != StoreScanner::Root::object) {
        return std::unexpected(errorOf(ProcessingError::Kind::rootNotDictionary));
    }
    bool needsRewrite = false;
    for (const auto& [id, facts] : scanner.records) {
        if (sanitizerWouldChange(facts) || audioShapeOutOfStep(facts, scanner.records)) {
            needsRewrite = true;
            break;
        }
    }
    if (!needsRewrite) {
        return Result{std::string(snapshotText), {}};
    }
    return rewrite(snapshotText);
}

std::expected<CanvasSnapshotProcessor::Result, CanvasSnapshotProcessor::ProcessingError>
CanvasSnapshotProcessor::rewrite(std::string_view snapshotText) const {
    auto parsed = platform::parseOrderedJson(snapshotText);
    if (!parsed) {
        return std::unexpected(jsonErrorOf(std::move(parsed.error())));
    }
    Json& root = *parsed;
    if (!root.is_object()) {
        return std::unexpected(errorOf(ProcessingError::Kind::rootNotDictionary));
    }
    Json* store = const_cast<Json*>(member(root, "store"));
    if (store == nullptr || !store->is_object()) {
        return Result{std::string(snapshotText), {}};
    }

    const std::filesystem::path assetsFolder = workspaceFolder_ / "assets";
    const AssetSrcSanitizer sanitizer(assetsFolder, saveAsset_);
    Result result;

    // Asset sources. Each record is read and changed on its own, so the store is changed in place.
    for (auto& [id, record] : store->items()) {
        if (!record.is_object()) {
            continue;
        }
        const Json* props = member(record, "props");
        const std::string* src = props != nullptr ? stringMember(*props, "src") : nullptr;
        if (src != nullptr && src->starts_with("/assets/")) {
            const auto name = percentDecoded(lastPathComponent(*src));
            const auto file = name ? fileInFolder(assetsFolder, *name) : std::nullopt;
            std::error_code ignored;
            if (file && std::filesystem::exists(*file, ignored)) {
                continue;
            }
        }
        std::optional<std::string> oldSrc;
        if (src != nullptr) {
            oldSrc = *src;
        }
        if (!sanitizer.sanitize(record, id)) {
            continue;
        }
        const std::string* newSrc = stringMember(*member(record, "props"), "src");
        if (oldSrc && newSrc != nullptr) {
            std::string filename(lastPathComponent(*newSrc));
            logger_.info(fmt::format("SnapshotProcessor – Converted asset {} → {}", id, filename));
            result.convertedAssets.push_back({id, *oldSrc, *newSrc, std::move(filename)});
        }
    }

    // Audio shapes follow their asset's source, as the asset pass left it.
    std::unordered_map<std::string_view, const Json*> byId;
    byId.reserve(store->size());
    for (const auto& [id, record] : store->items()) {
        byId.emplace(id, &record);
    }
    bool syncedAudio = false;
    for (auto& [id, record] : store->items()) {
        const std::string* typeName = stringMember(record, "typeName");
        const std::string* type = stringMember(record, "type");
        if (typeName == nullptr || *typeName != "shape" || type == nullptr || *type != "audio") {
            continue;
        }
        Json* props = const_cast<Json*>(member(record, "props"));
        if (props == nullptr || !props->is_object()) {
            continue;
        }
        const std::string* assetId = stringMember(*props, "assetId");
        if (assetId == nullptr) {
            continue;
        }
        const auto asset = byId.find(*assetId);
        const Json* assetProps = asset == byId.end() ? nullptr : member(*asset->second, "props");
        const std::string* assetSrc =
            assetProps != nullptr && assetProps->is_object() ? stringMember(*assetProps, "src") : nullptr;
        if (assetSrc == nullptr) {
            continue;
        }
        const std::string* resolved = stringMember(*props, "resolvedSrc");
        if (resolved != nullptr && *resolved == *assetSrc) {
            continue;
        }
        const std::string source = *assetSrc;
        (*props)["resolvedSrc"] = source;
        syncedAudio = true;
        logger_.info(fmt::format("SnapshotProcessor – Synced audio shape {} resolvedSrc to {}", id, source));
    }

    if (result.convertedAssets.empty() && !syncedAudio) {
        result.text = std::string(snapshotText);
        return result;
    }
    auto written = platform::writeJson(root, platform::JsonStyle{.pretty = true, .sortedKeys = false,
                                                                 .escapeSlashes = false});
    if (!written) {
        return std::unexpected(jsonErrorOf(std::move(written.error())));
    }
    if (!platform::isValidUtf8(*written)) {
        return std::unexpected(errorOf(ProcessingError::Kind::cannotRoundTrip));
    }
    result.text = std::move(*written);
    return result;
}

}  // namespace tamsel::canvas
