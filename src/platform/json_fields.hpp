#pragma once

// Whole-record JSON decoding: a reader that takes the members of one object in declaration order
// and keeps the first failure, so that a decoder is a flat list of its fields.
//
//   Record record;
//   return JsonFields(value).required("name", record.name).optional("size", record.size).result(record);
//
// A missing or null required member fails; a missing or null optional member is absent; members
// the record does not name are ignored. Every kind of value reads through readJson: a record with
// its own fromJson or JsonRecordReader, an enum by its text table (enum_text.hpp), a list, a set
// (repeats collapse, order does not matter) or a text-keyed map of values, or one of the kinds the
// view's `as` reads.
//
// The reader works on any value view that reads as JsonValue does: JsonFields on JsonValue, and
// BasicJsonFields<DocumentView> / <IndexView> (json_view.hpp) for walks over many records that
// name a key path only when they fail. A view offers object() (an Object with member and
// optionalMember), array() (its elements for a range-for), string(), as<T>() and invalid().

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/json_view.hpp"
#include "platform/try.hpp"

namespace tamsel::platform {

template <class T>
concept JsonDecodable = JsonRecord<T> || requires(const JsonValue& value) {
    { T::fromJson(value) } -> std::same_as<std::expected<T, JsonError>>;
};

// For a record read from more than one kind of view: a specialisation with
//   template <class View> static std::expected<Record, JsonError> read(const View& value);
template <class T>
struct JsonRecordReader {};

// An enum case (or a class around one) from its text. An unknown text fails with the error
// `unknown` makes of it.
template <TextCases E, class View, class Unknown>
[[nodiscard]] std::expected<E, JsonError> readEnum(const View& value, Unknown&& unknown) {
    const auto text = TAMSEL_TRY(value.string());
    if (const std::optional<E> parsed = fromRawValue<E>(text)) {
        return *parsed;
    }
    return std::unexpected(unknown(text));
}

// The same, where an unknown text is an invalidValue error naming it.
template <TextCases E, class View>
[[nodiscard]] std::expected<E, JsonError> readEnum(const View& value) {
    return readEnum<E>(value, [&](const std::string& text) { return value.invalid("unknown case \"" + text + "\""); });
}

template <JsonRecord T, class View>
[[nodiscard]] std::expected<T, JsonError> readRecord(const View& value);

template <class T, class View = JsonValue>
[[nodiscard]] std::expected<T, JsonError> readJson(const View& value) {
    if constexpr (requires {
                      { T::fromJson(value) } -> std::same_as<std::expected<T, JsonError>>;
                  }) {
        return T::fromJson(value);
    } else if constexpr (requires {
                             { JsonRecordReader<T>::read(value) } -> std::same_as<std::expected<T, JsonError>>;
                         }) {
        return JsonRecordReader<T>::read(value);
    } else if constexpr (JsonRecord<T>) {
        return readRecord<T>(value);
    } else if constexpr (TextCases<T>) {
        return readEnum<T>(value);
    } else if constexpr (json_record_detail::kIsList<T>) {
        auto elements = TAMSEL_TRY(value.array());
        T result;
        if constexpr (detail::IsVector<T>::value && requires { elements.size(); }) {
            result.reserve(elements.size());
        }
        for (const View& element : elements) {
            auto read = TAMSEL_TRY(readJson<typename T::value_type>(element));
            if constexpr (detail::IsVector<T>::value) {
                result.push_back(std::move(read));
            } else {
                result.insert(std::move(read));
            }
        }
        return result;
    } else if constexpr (json_record_detail::IsTextMap<T>::value) {
        auto object = TAMSEL_TRY(value.object());
        T result;
        for (auto& [key, member] : object.members()) {
            result.insert_or_assign(std::move(key), TAMSEL_TRY(readJson<typename T::mapped_type>(member)));
        }
        return result;
    } else {
        return value.template as<T>();
    }
}

// The member `key` read as T; a missing or null member fails. `object` is a JsonObject or a view's
// Object.
template <class T, class Object>
[[nodiscard]] std::expected<T, JsonError> readMember(const Object& object, std::string_view key) {
    const auto member = TAMSEL_TRY(object.member(key));
    return readJson<T>(member);
}

// Parses a whole text and decodes it as T; syntax errors and record errors alike come back as a
// JsonError.
template <JsonDecodable T>
[[nodiscard]] std::expected<T, JsonError> decodeJsonText(std::string_view text) {
    const nlohmann::json document = TAMSEL_TRY(parseJson(text));
    return readJson<T>(JsonValue(document));
}

template <class View>
class BasicJsonFields {
public:
    using Object = typename View::Object;

    explicit BasicJsonFields(const Object& object) : object_(object) {}
    // A value that is not an object fails the record.
    explicit BasicJsonFields(const View& value) : object_(value.object()) {
        if (!object_) {
            error_ = object_.error();
        }
    }

    template <class T>
    BasicJsonFields& required(std::string_view key, T& target) {
        return required(key, target, [](const View& value) { return readJson<T>(value); });
    }

    template <class T>
    BasicJsonFields& optional(std::string_view key, std::optional<T>& target) {
        return optional(key, target, [](const View& value) { return readJson<T>(value); });
    }

    // The same with a reader of one's own, for values that have no type of their own (a point
    // written as an array, say): `read` takes a View and returns std::expected<T, JsonError>.
    template <class T, class Read>
    BasicJsonFields& required(std::string_view key, T& target, Read&& read) {
        if (!error_) {
            auto member = object_->member(key);
            if (member) {
                take(std::expected<T, JsonError>(read(*member)), target);
            } else {
                error_ = std::move(member.error());
            }
        }
        return *this;
    }

    template <class T, class Read>
    BasicJsonFields& optional(std::string_view key, std::optional<T>& target, Read&& read) {
        if (!error_) {
            if (const std::optional<View> member = object_->optionalMember(key)) {
                std::expected<T, JsonError> value = read(*member);
                value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
            }
        }
        return *this;
    }

    // A value the decoder read itself (a member with rules of its own).
    template <class T>
    BasicJsonFields& take(std::expected<T, JsonError> value, T& target) {
        if (!error_) {
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    // The object itself, for members a decoder reads by hand (null when it is not an object).
    const Object* object() const { return object_ ? &*object_ : nullptr; }
    void fail(JsonError error) {
        if (!error_) {
            error_ = std::move(error);
        }
    }
    bool failed() const { return error_.has_value(); }

    template <class Record>
    [[nodiscard]] std::expected<Record, JsonError> result(Record record) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return record;
    }

private:
    // Views of members refer to the object's place: it stays where it is built.
    std::expected<Object, JsonError> object_;
    std::optional<JsonError> error_;
};

using JsonFields = BasicJsonFields<JsonValue>;

// A record read by its table (json_record.hpp).
template <JsonRecord T, class View>
[[nodiscard]] std::expected<T, JsonError> readRecord(const View& value) {
    BasicJsonFields<View> fields(value);
    T record{};
    std::apply(
        [&](const auto&... entries) {
            (
                [&](const auto& entry) {
                    using Field = std::remove_cvref_t<decltype(entry)>;
                    using Value = typename Field::ValueType;
                    if (fields.failed()) return;
                    const auto read = [&](const View& member) -> std::expected<Value, JsonError> {
                        if constexpr (std::is_same_v<typename Field::Reader, ByType>) {
                            return readJson<Value>(member);
                        } else {
                            return entry.read(member);
                        }
                    };
                    if constexpr (JsonRecord<Value> && std::is_same_v<Value, typename Field::MemberType>) {
                        if (entry.inlined) {
                            fields.take(readRecord<Value>(value), record.*entry.member);
                            return;
                        }
                    }
                    const auto& object = *fields.object();
                    std::optional<View> member;
                    if (!entry.firstKey.empty()) {
                        member = object.optionalMember(entry.firstKey);
                    }
                    if (!member) {
                        member = object.optionalMember(entry.key);
                    }
                    if (!member) {
                        if (entry.presence == JsonPresence::required) {
                            auto missing = object.member(entry.key);
                            fields.fail(std::move(missing.error()));
                        }
                        return;
                    }
                    std::expected<Value, JsonError> got = read(*member);
                    if (!got) {
                        fields.fail(std::move(got.error()));
                        return;
                    }
                    record.*entry.member = std::move(*got);
                }(entries),
                ...);
        },
        jsonFieldsOf<T>());
    return fields.result(std::move(record));
}

}  // namespace tamsel::platform
