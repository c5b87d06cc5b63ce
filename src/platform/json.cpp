#include "platform/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/dates.hpp"
#include "platform/json_index.hpp"
#include "platform/json_view.hpp"
#include "platform/number_text.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::platform {
namespace {

using Kind = JsonError::Kind;
using ValueType = nlohmann::json::value_t;

std::string childPath(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string elementPath(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

const char* kindName(const nlohmann::json& value) {
    return DocumentNode(value).kindName();
}

// The number as it appears in messages.
std::string numberText(const nlohmann::json& value) {
    switch (value.type()) {
        case ValueType::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case ValueType::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        default:
            return jsonNumber(value.get<double>());
    }
}

std::string tooDeep() {
    return "nesting deeper than " + std::to_string(kMaximumJsonDepth) + " levels";
}

// ---- writing ----

template <class Json>
class Writer {
public:
    explicit Writer(JsonStyle style) : style_(style) {}

    [[nodiscard]] std::expected<std::string, JsonError> run(const Json& root) {
        TAMSEL_TRY(write(root, 0));
        return std::move(out_);
    }

private:
    struct Segment {
        const std::string* key;  // null for an array element
        std::size_t index;
    };

    [[nodiscard]] std::expected<void, JsonError> fail(std::string reason) const {
        std::string path;
        for (const Segment& segment : where_) {
            path = segment.key ? childPath(path, *segment.key) : elementPath(path, segment.index);
        }
        return std::unexpected(JsonError{Kind::unwritable, std::move(path), {}, std::move(reason)});
    }

    [[nodiscard]] std::expected<void, JsonError> write(const Json& value, int depth) {
        switch (value.type()) {
            case ValueType::null:
                out_ += "null";
                return {};
            case ValueType::boolean:
                out_ += value.template get<bool>() ? "true" : "false";
                return {};
            case ValueType::number_integer:
                appendInteger(value.template get<std::int64_t>());
                return {};
            case ValueType::number_unsigned:
                appendInteger(value.template get<std::uint64_t>());
                return {};
            case ValueType::number_float: {
                const double number = value.template get<double>();
                if (!std::isfinite(number)) {
                    return fail("the number " + swiftDouble(number) + " has no JSON form");
                }
                out_ += jsonNumber(number);
                return {};
            }
            case ValueType::string:
                return writeString(value.template get_ref<const std::string&>());
            case ValueType::array:
                return writeArray(value, depth + 1);
            case ValueType::object:
                return writeObject(value, depth + 1);
            case ValueType::binary:
            case ValueType::discarded:
                break;
        }
        return fail(std::string(kindName(value)) + " has no JSON form");
    }

    template <class Integer>
    void appendInteger(Integer number) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        out_.append(buffer, end);
    }

    [[nodiscard]] std::expected<void, JsonError> writeString(const std::string& text) {
        if (!isJsonStringText(text)) {
            return fail("the text is not valid UTF-8");
        }
        constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\xED' && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
                // A lone surrogate goes back to the escape it was read from.
                const unsigned unit = 0xD000u | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                      (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
                out_ += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out_ += kHex[(unit >> shift) & 0x0F];
                i += 2;
                continue;
            }
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '/':
                    out_ += style_.escapeSlashes ? "\\/" : "/";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        out_ += "\\u00";
                        out_ += kHex[static_cast<unsigned char>(c) >> 4];
                        out_ += kHex[static_cast<unsigned char>(c) & 0x0F];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
        return {};
    }

    void newLine(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    [[nodiscard]] std::expected<void, JsonError> writeArray(const Json& array, int depth) {
        if (depth > kMaximumJsonDepth) {
            return fail(tooDeep());
        }
        if (array.empty()) {
            out_ += "[]";
            return {};
        }
        out_ += '[';
        std::size_t index = 0;
        for (const Json& element : array) {
            if (index > 0) {
                out_ += ',';
            }
            if (style_.pretty) {
                newLine(depth);
            }
            where_.push_back({nullptr, index++});
            auto written = write(element, depth);
            where_.pop_back();
            if (!written) {
                return written;
            }
        }
        if (style_.pretty) {
            newLine(depth - 1);
        }
        out_ += ']';
        return {};
    }

    [[nodiscard]] std::expected<void, JsonError> writeObject(const Json& object, int depth) {
        if (depth > kMaximumJsonDepth) {
            return fail(tooDeep());
        }
        if (object.empty()) {
            out_ += "{}";
            return {};
        }
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        if (style_.sortedKeys) {
            // std::string compares bytes as unsigned: UTF-8 byte order is code point order.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            if (style_.pretty) {
                newLine(depth);
            }
            where_.push_back({key, 0});
            auto written = writeString(*key);
            if (written) {
                out_ += style_.pretty ? " : " : ":";
                written = write(*value, depth);
            }
            where_.pop_back();
            if (!written) {
                return written;
            }
        }
        if (style_.pretty) {
            newLine(depth - 1);
        }
        out_ += '}';
        return {};
    }

    JsonStyle style_;
    std::string out_;
    std::vector<Segment> where_;
};

// The document reader, refusing nesting deeper than kMaximumJsonDepth before it builds it.
template <class Json>
class DepthLimitedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit DepthLimitedReader(Json& root) : Base(root, true) {}

    bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

private:
    bool enter() { return ++depth_ <= kMaximumJsonDepth; }

    int depth_ = 0;
};

JsonError syntaxError(std::string detail) {
    return JsonError{Kind::syntax, {}, {}, std::move(detail)};
}

template <class Json>
[[nodiscard]] std::expected<Json, JsonError> readDocument(std::string_view text) {
    Json result;
    DepthLimitedReader<Json> reader(result);
    try {
        // Parse errors throw; only the depth check stops the reader without one.
        if (!Json::sax_parse(text.data(), text.data() + text.size(), &reader)) {
            return std::unexpected(syntaxError(tooDeep()));
        }
    } catch (const nlohmann::json::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep position and reason.
        std::string_view what = error.what();
        if (const auto tagEnd = what.find("] ");
            what.starts_with("[json.exception") && tagEnd != std::string_view::npos) {
            what.remove_prefix(tagEnd + 2);
        }
        return std::unexpected(syntaxError(std::string(what)));
    }
    return result;
}

// Where a byte lies, as the document reader counts: lines from 1, the byte's column from 1.
std::string positionOf(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of a "\uXXXX" escape at `at`, or nothing.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     text.begin() + static_cast<std::ptrdiff_t>(at + 6), isHexDigit)) {
        return std::nullopt;
    }
    unsigned unit = 0;
    std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
    return unit;
}

// The text with every lone surrogate escape replaced by "\ufffd" (as long, so that positions in
// error messages stay true), or nothing when it has none. Backslashes outside strings are errors
// anyway, so every backslash is read as the start of an escape.
std::optional<std::string> maskedLoneSurrogates(std::string_view text) {
    std::optional<std::string> masked;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        const std::optional<unsigned> unit = escapedUnit(text, at);
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
            at += 2;
            continue;
        }
        if (*unit <= 0xDBFF) {
            const std::optional<unsigned> next = escapedUnit(text, at + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                at += 12;
                continue;
            }
        }
        if (!masked) masked.emplace(text);
        masked->replace(at, 6, "\\ufffd");
        at += 6;
    }
    return masked;
}

template <class Json>
[[nodiscard]] std::expected<Json, JsonError> parseText(std::string_view text) {
    // The document reader would end the text at a NUL byte and ignore the rest.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(
            syntaxError("parse error at " + positionOf(text, nul) + ": a NUL byte cannot appear in JSON text"));
    }
    auto parsed = readDocument<Json>(text);
    if (parsed) {
        return parsed;
    }
    // The document reader refuses lone surrogates. Once the text proves sound without them, the
    // flat index, which keeps them, reads it.
    const std::optional<std::string> masked = maskedLoneSurrogates(text);
    if (!masked) {
        return parsed;
    }
    TAMSEL_TRY(readDocument<Json>(*masked));
    const auto index = JsonIndex::build(text);
    if (!index) {
        return std::unexpected(syntaxError("the text is larger than 4 GiB"));
    }
    if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
        return index->root().toDocument<nlohmann::ordered_json>();
    } else {
        return index->root().toDocument();
    }
}

}  // namespace

std::string JsonError::message() const {
    const std::string where = path.empty() ? "the top level" : "\"" + path + "\"";
    switch (kind) {
        case Kind::syntax:
            return "Invalid JSON: " + detail;
        case Kind::missing:
            return "Missing value at " + where;
        case Kind::wrongType:
        case Kind::notIntegral:
        case Kind::outOfRange:
            return "Expected " + expected + " at " + where + ", found " + detail;
        case Kind::invalidValue:
            return "Invalid value at " + where + ": " + detail;
        case Kind::unwritable:
            return "Cannot write the value at " + where + ": " + detail;
    }
    return detail;
}

// ---- reading ----

JsonValue::JsonValue(const nlohmann::json& value, std::string path) : value_(&value), path_(std::move(path)) {}

std::expected<std::string, JsonError> JsonValue::string() const {
    return json_detail::readScalar<std::string>(DocumentNode(*value_), path_);
}

std::expected<bool, JsonError> JsonValue::boolean() const {
    return json_detail::readScalar<bool>(DocumentNode(*value_), path_);
}

std::expected<std::int64_t, JsonError> JsonValue::int64() const {
    switch (value_->type()) {
        case ValueType::number_integer:
            return value_->get<std::int64_t>();
        case ValueType::number_unsigned: {
            const auto number = value_->get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected(JsonError{Kind::outOfRange, path_, "64-bit integer", numberText(*value_)});
            }
            return static_cast<std::int64_t>(number);
        }
        case ValueType::number_float: {
            // The parser keeps "1.0", "1e2" and integers past 64 bits as doubles.
            const double number = value_->get<double>();
            if (std::isfinite(number) && std::trunc(number) != number) {
                return std::unexpected(JsonError{Kind::notIntegral, path_, "integer", numberText(*value_)});
            }
            if (!(number >= -0x1p63 && number < 0x1p63)) {
                return std::unexpected(JsonError{Kind::outOfRange, path_, "64-bit integer", numberText(*value_)});
            }
            return static_cast<std::int64_t>(number);
        }
        default:
            return std::unexpected(json_detail::wrongType(path_, "integer", DocumentNode(*value_)));
    }
}

std::expected<double, JsonError> JsonValue::number() const {
    return json_detail::readScalar<double>(DocumentNode(*value_), path_);
}

std::expected<JsonObject, JsonError> JsonValue::object() const {
    if (!value_->is_object()) {
        return std::unexpected(json_detail::wrongType(path_, "object", DocumentNode(*value_)));
    }
    return JsonObject(*value_, path_);
}

std::expected<std::vector<JsonValue>, JsonError> JsonValue::array() const {
    if (!value_->is_array()) {
        return std::unexpected(json_detail::wrongType(path_, "array", DocumentNode(*value_)));
    }
    std::vector<JsonValue> elements;
    elements.reserve(value_->size());
    for (std::size_t i = 0; i < value_->size(); ++i) {
        elements.emplace_back((*value_)[i], elementPath(path_, i));
    }
    return elements;
}

std::expected<Uuid, JsonError> JsonValue::uuid() const {
    auto text = TAMSEL_TRY(string());
    const std::optional<Uuid> parsed = Uuid::parse(text);
    if (!parsed) {
        return std::unexpected(invalid("expected a UUID"));
    }
    return *parsed;
}

std::expected<std::chrono::system_clock::time_point, JsonError> JsonValue::date() const {
    auto text = TAMSEL_TRY(string());
    const auto parsed = parseIso8601(text);
    if (!parsed) {
        return std::unexpected(invalid("expected an ISO 8601 date with whole seconds"));
    }
    // system_clock counts nanoseconds in 64 bits: years 1678 to 2261 fit, others would wrap.
    using std::chrono::seconds;
    using std::chrono::system_clock;
    if (*parsed < std::chrono::ceil<seconds>(system_clock::time_point::min()) ||
        *parsed > std::chrono::floor<seconds>(system_clock::time_point::max())) {
        return std::unexpected(invalid("the date is outside the supported years"));
    }
    return system_clock::time_point(*parsed);
}

JsonError JsonValue::invalid(std::string reason) const {
    return JsonError{Kind::invalidValue, path_, {}, std::move(reason)};
}

JsonObject::JsonObject(const nlohmann::json& value, std::string path) : value_(&value), path_(std::move(path)) {}

std::expected<JsonValue, JsonError> JsonObject::member(std::string_view key) const {
    if (std::optional<JsonValue> value = optionalMember(key)) {
        return std::move(*value);
    }
    return std::unexpected(JsonError{Kind::missing, childPath(path_, key), {}, {}});
}

std::optional<JsonValue> JsonObject::optionalMember(std::string_view key) const {
    const auto found = value_->find(key);
    if (found == value_->end() || found->is_null()) {
        return std::nullopt;
    }
    return JsonValue(*found, childPath(path_, key));
}

std::vector<std::pair<std::string, JsonValue>> JsonObject::members() const {
    std::vector<std::pair<std::string, JsonValue>> result;
    result.reserve(value_->size());
    for (auto it = value_->begin(); it != value_->end(); ++it) {
        result.emplace_back(it.key(), JsonValue(it.value(), childPath(path_, it.key())));
    }
    return result;
}

// ---- lone surrogates ----

namespace {

// The offset of the first lone surrogate in its three-byte form (ED A0..BF 80..BF) at or after
// `from`, or npos. UTF-8 proper follows ED with 80..9F only.
std::size_t findLoneSurrogate(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('\xED', from); at != std::string_view::npos; at = text.find('\xED', at + 1)) {
        if (at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0 &&
            static_cast<unsigned char>(text[at + 1]) <= 0xBF &&
            (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80) {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool hasLoneSurrogate(std::string_view text) {
    return findLoneSurrogate(text, 0) != std::string_view::npos;
}

std::string replacingLoneSurrogates(std::string text) {
    for (std::size_t at = findLoneSurrogate(text, 0); at != std::string::npos; at = findLoneSurrogate(text, at + 3)) {
        text.replace(at, 3, "\xEF\xBF\xBD");
    }
    return text;
}

bool isJsonStringText(std::string_view text) {
    return isValidUtf8(text) || (hasLoneSurrogate(text) && isValidUtf8(replacingLoneSurrogates(std::string(text))));
}

// ---- entry points ----

std::expected<std::string, JsonError> writeJson(const nlohmann::json& value, JsonStyle style) {
    return Writer<nlohmann::json>(style).run(value);
}

std::expected<std::string, JsonError> writeJson(const nlohmann::ordered_json& value, JsonStyle style) {
    return Writer<nlohmann::ordered_json>(style).run(value);
}

std::expected<nlohmann::json, JsonError> parseJson(std::string_view text) {
    return parseText<nlohmann::json>(text);
}

std::expected<nlohmann::ordered_json, JsonError> parseOrderedJson(std::string_view text) {
    return parseText<nlohmann::ordered_json>(text);
}

}  // namespace tamsel::platform
