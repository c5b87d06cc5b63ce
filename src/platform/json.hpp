#pragma once

// Strict JSON reading and byte-exact JSON writing over nlohmann::json.
//
// Reading: every record decoder walks a parsed document with JsonValue / JsonObject. Members are
// found by name and unknown members are ignored; a required member that is missing or null fails
// with its key path, an optional one that is missing or null is absent, and a member of the wrong
// kind fails either way. Integers must be integral numbers within 64 bits (1.0 and 1e2 are
// integral, 1.5 is not); doubles also accept integers.
//
// Writing: writeJson produces the form the application's files fix: whole doubles without ".0"
// (30, not 30.0; see jsonNumber), "/" escaped as "\/" unless asked otherwise, control characters
// as \n \r \t \b \f or \u00XX, everything else (non-ASCII included) as raw UTF-8. The pretty form
// indents by two spaces, puts " : " between name and value and writes empty containers as [] and {}.
//
// Nesting: the readers refuse, and the writer does not write, arrays and objects nested deeper
// than kMaximumJsonDepth, so that no walk over a document read from outside needs more than that
// many levels of stack.
//
// Lone surrogates: a JSON text may hold half of a UTF-16 surrogate pair as an escape ("\ud83d");
// the page's JSON.stringify writes one for a text cut inside an emoji. The readers keep it in the
// document as the surrogate's own three-byte form (bytes ED A0 80 to ED BF BF, which UTF-8 proper
// never holds), so that a document that is only carried through is written back with the same
// escape. Text read for use (JsonValue::string) has U+FFFD in its place.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/try.hpp"
#include "platform/uuid.hpp"

namespace tamsel::platform {

// The deepest nesting of arrays and objects the readers accept and the writer writes: [[1]] is
// two levels deep.
inline constexpr int kMaximumJsonDepth = 512;

struct JsonError {
    enum class Kind {
        syntax,        // the text is not JSON (truncated, malformed, invalid UTF-8)
        missing,       // a required member is absent or null
        wrongType,     // another JSON kind than the one asked for
        notIntegral,   // an integer was asked for and the number has a fraction
        outOfRange,    // the number does not fit the type asked for
        invalidValue,  // right kind, unusable content (not a UUID, not a date, unknown case …)
        unwritable,    // writing: non-finite number, invalid UTF-8, nesting too deep
    };

    Kind kind = Kind::syntax;
    std::string path;      // members joined by ".", elements as "[i]": "inputs[0].sha256"; "" = top
    std::string expected;  // wrongType / notIntegral / outOfRange: what was asked for
    std::string detail;    // what was found, the parser's text, or the reason

    // "Expected integer at \"a.b\", found 1.5", "Missing value at \"inputs[2].file\"",
    // "Invalid JSON: parse error at line 1, column 3: …".
    std::string message() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

class JsonObject;

// A read-only position in a parsed document: the value and the key path that leads to it. The
// document must outlive every JsonValue and JsonObject taken from it.
class JsonValue {
public:
    using Object = JsonObject;

    explicit JsonValue(const nlohmann::json& value, std::string path = {});

    const nlohmann::json& json() const { return *value_; }
    const std::string& path() const { return path_; }

    // The text, with U+FFFD for each lone surrogate.
    [[nodiscard]] std::expected<std::string, JsonError> string() const;
    [[nodiscard]] std::expected<bool, JsonError> boolean() const;
    [[nodiscard]] std::expected<std::int64_t, JsonError> int64() const;
    [[nodiscard]] std::expected<double, JsonError> number() const;
    [[nodiscard]] std::expected<JsonObject, JsonError> object() const;
    [[nodiscard]] std::expected<std::vector<JsonValue>, JsonError> array() const;
    // Canonical UUID text in either letter case.
    [[nodiscard]] std::expected<Uuid, JsonError> uuid() const;
    // ISO 8601 with whole seconds and a zone designator (see parseIso8601), within the years
    // system_clock can hold (1678 to 2261).
    [[nodiscard]] std::expected<std::chrono::system_clock::time_point, JsonError> date() const;

    // One of the above by type: std::string, bool, std::int64_t, double, JsonObject, JsonValue,
    // nlohmann::json (a copy of any value), Uuid, std::chrono::system_clock::time_point, or a
    // std::vector of any of these.
    template <class T>
    [[nodiscard]] std::expected<T, JsonError> as() const;

    // An invalidValue error at this position, for checks the decoder makes itself.
    JsonError invalid(std::string reason) const;

private:
    const nlohmann::json* value_;
    std::string path_;
};

class JsonObject {
public:
    const nlohmann::json& json() const { return *value_; }
    const std::string& path() const { return path_; }

    // The member, or a `missing` error when it is absent or null.
    [[nodiscard]] std::expected<JsonValue, JsonError> member(std::string_view key) const;
    // The member, or nothing when it is absent or null.
    std::optional<JsonValue> optionalMember(std::string_view key) const;

    template <class T>
    [[nodiscard]] std::expected<T, JsonError> required(std::string_view key) const {
        auto value = TAMSEL_TRY(member(key));
        return value.as<T>();
    }

    template <class T>
    [[nodiscard]] std::expected<std::optional<T>, JsonError> optional(std::string_view key) const {
        const std::optional<JsonValue> value = optionalMember(key);
        if (!value) {
            return std::optional<T>{};
        }
        auto read = TAMSEL_TRY(value->as<T>());
        return std::optional<T>(std::move(read));
    }

    // Every member in document order, for objects used as dictionaries.
    std::vector<std::pair<std::string, JsonValue>> members() const;

private:
    friend class JsonValue;
    JsonObject(const nlohmann::json& value, std::string path);

    const nlohmann::json* value_;
    std::string path_;
};

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
}  // namespace detail

template <class T>
[[nodiscard]] std::expected<T, JsonError> JsonValue::as() const {
    if constexpr (std::is_same_v<T, std::string>) {
        return string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return boolean();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return int64();
    } else if constexpr (std::is_same_v<T, double>) {
        return number();
    } else if constexpr (std::is_same_v<T, JsonObject>) {
        return object();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return *this;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return *value_;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        return uuid();
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        return date();
    } else if constexpr (detail::IsVector<T>::value) {
        auto elements = TAMSEL_TRY(array());
        T result;
        result.reserve(elements.size());
        for (const JsonValue& element : elements) {
            auto read = TAMSEL_TRY(element.as<typename T::value_type>());
            result.push_back(std::move(read));
        }
        return result;
    } else {
        static_assert(detail::IsVector<T>::value, "JsonValue::as: unsupported type");
    }
}

struct JsonStyle {
    bool pretty = false;        // line breaks, two-space indent, " : " between name and value
    bool sortedKeys = false;    // members of every object ordered by the bytes of their names
    bool escapeSlashes = true;  // "/" as "\/", the files' default
};

// The value as JSON text in the given style, with no line break at the end. Fails (unwritable,
// with the path) on a non-finite number, a string or name that is not valid UTF-8 (lone
// surrogates in their three-byte form aside, which are written as \u escapes), binary data, or
// nesting deeper than kMaximumJsonDepth. A nlohmann::json object keeps its members sorted anyway;
// an ordered_json object keeps insertion order unless sortedKeys is set.
[[nodiscard]] std::expected<std::string, JsonError> writeJson(const nlohmann::json& value, JsonStyle style = {});
[[nodiscard]] std::expected<std::string, JsonError> writeJson(const nlohmann::ordered_json& value,
                                                              JsonStyle style = {});

// Strict RFC 8259 text (no comments, no trailing commas, no NUL byte, nothing after the value,
// nesting at most kMaximumJsonDepth deep) to a document; lone surrogate escapes are kept (see
// above). Never throws, whatever the input.
[[nodiscard]] std::expected<nlohmann::json, JsonError> parseJson(std::string_view text);
// The same, keeping the members of every object in document order.
[[nodiscard]] std::expected<nlohmann::ordered_json, JsonError> parseOrderedJson(std::string_view text);

// Whether the text holds a lone surrogate in its three-byte form.
bool hasLoneSurrogate(std::string_view text);
// The text with U+FFFD for each lone surrogate in its three-byte form.
std::string replacingLoneSurrogates(std::string text);
// Whether the text is valid UTF-8 apart from lone surrogates in their three-byte form: text a
// JSON string can hold.
bool isJsonStringText(std::string_view text);

}  // namespace tamsel::platform
