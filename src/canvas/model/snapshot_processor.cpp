#include "canvas/model/snapshot_processor.hpp"

#include <fmt/format.h>

#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "canvas/model/asset_paths.hpp"
#include "workspace/url_text.hpp"
#include "platform/unicode.hpp"

namespace tamsel::canvas {
namespace {

using Json = nlohmann::json;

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

// A strict single-pass JSON reader that checks the whole text and keeps the few facts of each
// store record that decide whether the snapshot needs rewriting; nothing else is copied, so the
// common save (nothing to do) costs about one read of the text. Duplicate members resolve as in
// the document reader: the last one wins. When it refuses a text, the document reader decides
// and words the error.
class StoreScanner {
public:
    enum class Root { none, object, other };

    explicit StoreScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool scan() {
        skipWhitespace();
        if (p_ < end_ && *p_ == '{') {
            root = Root::object;
            if (!object(Level::root, nullptr)) return false;
        } else {
            root = Root::other;
            if (!skipValue()) return false;
        }
        skipWhitespace();
        return p_ == end_;
    }

    Root root = Root::none;
    std::unordered_map<std::string, RecordFacts> records;

private:
    enum class Level { root, store, record, props };
    static constexpr int kMaxDepth = 4096;

    void skipWhitespace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(const char* at, unsigned& out) const {
        if (end_ - at < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(at[i]);
            if (h < 0) return false;
            out = out * 16 + static_cast<unsigned>(h);
        }
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates).
    bool utf8Sequence() {
        const auto b0 = static_cast<unsigned char>(*p_);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
        else if (b0 == 0xE0) { length = 3; low = 0xA0; }
        else if (b0 >= 0xE1 && b0 <= 0xEC) length = 3;
        else if (b0 == 0xED) { length = 3; high = 0x9F; }
        else if (b0 >= 0xEE && b0 <= 0xEF) length = 3;
        else if (b0 == 0xF0) { length = 4; low = 0x90; }
        else if (b0 >= 0xF1 && b0 <= 0xF3) length = 4;
        else if (b0 == 0xF4) { length = 4; high = 0x8F; }
        else return false;
        if (end_ - p_ < length) return false;
        const auto b1 = static_cast<unsigned char>(p_[1]);
        if (b1 < low || b1 > high) return false;
        for (int i = 2; i < length; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        p_ += length;
        return true;
    }

    // A string at p_ (which is '"'); `raw` is its text between the quotes, escapes undecoded.
    bool string(std::string_view& raw, bool& escaped) {
        ++p_;
        const char* start = p_;
        escaped = false;
        while (true) {
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            if (p_ >= end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8Sequence()) return false;
                continue;
            }
            escaped = true;
            if (++p_ >= end_) return false;
            switch (*p_) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    ++p_;
                    break;
                case 'u': {
                    unsigned unit = 0;
                    if (!hex4(p_ + 1, unit)) return false;
                    p_ += 5;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned second = 0;
                        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u' || !hex4(p_ + 2, second) ||
                            second < 0xDC00 || second > 0xDFFF) {
                            return false;
                        }
                        p_ += 6;
                    }
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // The text of a string that was validated by string().
    static std::string decoded(std::string_view raw, bool escaped) {
        if (!escaped) return std::string(raw);
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                out += raw[i];
                continue;
            }
            const char e = raw[++i];
            switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto unit = [&](std::size_t at) {
                        unsigned v = 0;
                        for (int k = 0; k < 4; ++k) v = v * 16 + static_cast<unsigned>(hex(raw[at + static_cast<std::size_t>(k)]));
                        return v;
                    };
                    unsigned cp = unit(i + 1);
                    i += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 3) - 0xDC00);
                        i += 6;
                    }
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0x10000) {
                        out += static_cast<char>(0xE0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xF0 | (cp >> 18));
                        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: out += e; break;  // '"', '\\', '/'
            }
        }
        return out;
    }

    static bool equals(std::string_view raw, bool escaped, std::string_view text) {
        return escaped ? decoded(raw, true) == text : raw == text;
    }

    bool digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > start;
    }

    bool number() {
        if (*p_ == '-') ++p_;
        if (p_ >= end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool skipValue() {
        skipWhitespace();
        if (p_ >= end_) return false;
        switch (*p_) {
            case '{': return object(Level::root, nullptr, /*plain=*/true);
            case '[': return array();
            case '"': {
                std::string_view raw;
                bool escaped = false;
                return string(raw, escaped);
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool array() {
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        skipWhitespace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            --depth_;
            return true;
        }
        while (true) {
            if (!skipValue()) return false;
            skipWhitespace();
            if (p_ >= end_) return false;
            if (*p_ == ']') break;
            if (*p_ != ',') return false;
            ++p_;
        }
        ++p_;
        --depth_;
        return true;
    }

    // A string member value: kept when it is a string, forgotten otherwise.
    bool stringField(std::optional<std::string>& out) {
        skipWhitespace();
        if (p_ < end_ && *p_ == '"') {
            std::string_view raw;
            bool escaped = false;
            if (!string(raw, escaped)) return false;
            out = decoded(raw, escaped);
            return true;
        }
        out.reset();
        return skipValue();
    }

    // The members of an object at p_ (which is '{'). `plain` objects are only checked.
    bool object(Level level, RecordFacts* record, bool plain = false) {
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        skipWhitespace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            --depth_;
            return true;
        }
        while (true) {
            skipWhitespace();
            if (p_ >= end_ || *p_ != '"') return false;
            std::string_view key;
            bool escaped = false;
            if (!string(key, escaped)) return false;
            skipWhitespace();
            if (p_ >= end_ || *p_ != ':') return false;
            ++p_;
            skipWhitespace();
            if (p_ >= end_) return false;
            if (!member(plain, level, record, key, escaped)) return false;
            skipWhitespace();
            if (p_ >= end_) return false;
            if (*p_ == '}') break;
            if (*p_ != ',') return false;
            ++p_;
        }
        ++p_;
        --depth_;
        return true;
    }

    bool member(bool plain, Level level, RecordFacts* record, std::string_view key, bool escaped) {
        if (plain) return skipValue();
        switch (level) {
            case Level::root:
                if (!equals(key, escaped, "store")) return skipValue();
                records.clear();
                return *p_ == '{' ? object(Level::store, nullptr) : skipValue();
            case Level::store: {
                std::string id = decoded(key, escaped);
                if (*p_ != '{') {
                    records.erase(id);
                    return skipValue();
                }
                RecordFacts& facts = records[std::move(id)] = RecordFacts{};
                return object(Level::record, &facts);
            }
            case Level::record:
                if (equals(key, escaped, "typeName")) return stringField(record->typeName);
                if (equals(key, escaped, "type")) return stringField(record->type);
                if (equals(key, escaped, "props")) {
                    *record = RecordFacts{record->typeName, record->type};
                    record->propsIsObject = *p_ == '{';
                    return record->propsIsObject ? object(Level::props, record) : skipValue();
                }
                return skipValue();
            case Level::props:
                if (equals(key, escaped, "src")) return stringField(record->src);
                if (equals(key, escaped, "assetId")) return stringField(record->assetId);
                if (equals(key, escaped, "resolvedSrc")) return stringField(record->resolvedSrc);
                if (equals(key, escaped, "isPlaceholder")) {
                    record->isPlaceholder = literal("true");
                    return record->isPlaceholder || skipValue();
                }
                return skipValue();
        }
        return false;
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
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
        auto decoded = workspace::percentDecode(*path);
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
    StoreScanner scanner(snapshotText);
    if (!scanner.scan()) {
        if (!platform::isValidUtf8(snapshotText)) {
            return std::unexpected(errorOf(ProcessingError::Kind::invalidUTF8));
        }
        // The document reader words the failure; should it accept what the scanner refused (nesting
        // deeper than the scanner follows), the document path does the whole work.
        auto parsed = platform::parseJson(snapshotText);
        if (!parsed) {
            return std::unexpected(jsonErrorOf(std::move(parsed.error())));
        }
        return rewrite(snapshotText);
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
    auto parsed = platform::parseJson(snapshotText);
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
            const auto name = workspace::percentDecode(lastPathComponent(*src));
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
    // Pretty-printed, "/" unescaped. (The library's own writer: the platform's byte-exact one is
    // several times slower on documents of this size, and no byte form is fixed here.)
    std::string written;
    try {
        written = root.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(jsonErrorOf(platform::JsonError{platform::JsonError::Kind::unwritable, "", "", error.what()}));
    }
    if (!platform::isValidUtf8(written)) {
        return std::unexpected(errorOf(ProcessingError::Kind::cannotRoundTrip));
    }
    result.text = std::move(written);
    return result;
}

}  // namespace tamsel::canvas
