#pragma once

// A record's JSON form written once, as a table of its members, from which both reading
// (readJson, json_fields.hpp) and writing (jsonOf) follow:
//
//   struct Size {
//       double width = 0;
//       std::optional<double> height;
//       std::vector<std::string> tags;
//   };
//   constexpr auto jsonFields(std::type_identity<Size>) {
//       using tamsel::platform::field;
//       return std::tuple{field("width", &Size::width), field("height", &Size::height),
//                         field("tags", &Size::tags)};
//   }
//
// The table is a function found by argument-dependent lookup, declared beside the record in its
// own namespace as enumCases is beside an enum (enum_text.hpp), or as a hidden friend.
//
// Members are written in the table's order. A std::optional member is optional: read as absent
// when missing or null, left out when empty (never written as null). Any other member is
// required: missing or null fails the record, and it is always written. Rules of a member's own:
//   .readsFirst("k")  another spelling that wins over the member's own key when both are present;
//                     never written
//   .readOnly()       read, never written (its type needs no writer)
//   .readWith(f)      `f(view)` gives std::expected<T, JsonError> for values with a form of their
//                     own (T is the member's type, or the optional's value type)
//   .writeWith(f)     `f(value)` gives the nlohmann::ordered_json written for it
//
// A member that is itself a record with a table can stand for its members in the enclosing
// object, as the header every entry of a log begins with: `inlineFields(&R::header)` reads the
// header's members from the record's own object and writes them in its place, in the header's
// table order.
//
// Every value is written through jsonValueOf, by its type: a value with a `jsonForm` as that form,
// a record with a table as its object (jsonOf), an enum by its text (enum_text.hpp) or, one
// without text cases, by its number, a time as ISO 8601 text, lists and sets as arrays, text-keyed
// maps as objects, a variant as the value it holds, std::monostate as null, and numbers, texts,
// truth values, null and nlohmann values as they are. Nothing else has a JSON form: nlohmann's own
// conversions (`json = value`) are not a way in.
//
// A value no table can describe (one text or a list, a one-key object named after a case, a pair
// of numbers as an array) declares its form as a function found by argument-dependent lookup,
// beside the type or as a hidden friend:
//
//   friend std::string jsonForm(const Id& id) { return id.text(); }
//
// The form gives any value that has a JSON form itself (usually an nlohmann value); a form that
// can fail gives std::expected<nlohmann::ordered_json, JsonError>, and jsonValueOf of such a value
// gives that expected: it is written on its own, never inside a list, map or table. A form comes
// before a table, so that a record whose table leaves a member out (CanvasChangeEntry's diff) is
// still written whole, while jsonOf writes the table alone.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "platform/dates.hpp"
#include "platform/enum_text.hpp"
#include "platform/json.hpp"

namespace tamsel::platform {

namespace json_record_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};
template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {};
template <class T>
struct IsSet<std::unordered_set<T>> : std::true_type {};
// Written and read as a JSON array.
template <class T>
inline constexpr bool kIsList = detail::IsVector<T>::value || IsSet<T>::value;
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};
// Written as nlohmann writes it.
template <class T>
inline constexpr bool kIsScalar =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::nullptr_t> ||
    std::is_convertible_v<const T&, std::string_view> || nlohmann::detail::is_basic_json<T>::value;
}  // namespace json_record_detail

enum class JsonPresence : std::uint8_t { required, optional };

// The member is read or written by its type.
struct ByType {};
// The member is only read: no writer is made for its type, which may have none.
struct NotWritten {};

template <class Record, class Member, class Read = ByType, class Write = ByType>
struct JsonField {
    using RecordType = Record;
    using MemberType = Member;
    // What one value of the member is: the optional's value type for an optional member.
    using ValueType = typename json_record_detail::Unwrapped<Member>::type;
    using Reader = Read;
    using Writer = Write;

    std::string_view key;
    Member Record::*member;
    JsonPresence presence = JsonPresence::required;
    // Read before `key` when present; never written.
    std::string_view firstKey{};
    // The member's own members stand in the enclosing object; the key is not used.
    bool inlined = false;
    Read read{};
    Write write{};

    constexpr JsonField readsFirst(std::string_view key) const {
        JsonField copy = *this;
        copy.firstKey = key;
        return copy;
    }
    constexpr JsonField<Record, Member, Read, NotWritten> readOnly() const {
        return {key, member, presence, firstKey, inlined, read, {}};
    }
    template <class F>
    constexpr JsonField<Record, Member, F, Write> readWith(F reader) const {
        return {key, member, presence, firstKey, inlined, reader, write};
    }
    template <class F>
    constexpr JsonField<Record, Member, Read, F> writeWith(F writer) const {
        return {key, member, presence, firstKey, inlined, read, writer};
    }
};

// A member in a record's table: optional when it is a std::optional, required otherwise.
template <class Record, class Member>
constexpr JsonField<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member,
            json_record_detail::IsOptional<Member>::value ? JsonPresence::optional : JsonPresence::required};
}

// A record whose JSON form is its table.
template <class T>
concept JsonRecord = requires {
    jsonFields(std::type_identity<T>{});
};

// A member record whose members are read and written as the enclosing record's own.
template <class Record, JsonRecord Member>
constexpr JsonField<Record, Member> inlineFields(Member Record::*member) {
    JsonField<Record, Member> entry{{}, member, JsonPresence::required};
    entry.inlined = true;
    return entry;
}

template <JsonRecord T>
constexpr auto jsonFieldsOf() {
    return jsonFields(std::type_identity<T>{});
}

// A value whose JSON form is a function of its own (see above).
template <class T>
concept JsonFormed = requires(const T& value) {
    jsonForm(value);
};

// A value whose form can fail.
template <class T>
concept JsonFormCanFail = JsonFormed<T> &&
    json_record_detail::IsExpected<std::remove_cvref_t<decltype(jsonForm(std::declval<const T&>()))>>::value;

// The record's table alone, as an object: a form of the record's own is not asked.
template <JsonRecord T, class Json = nlohmann::ordered_json>
Json jsonOf(const T& record);

// One value as JSON, by its type (see above): Json, or std::expected<Json, JsonError> for a value
// whose form can fail.
template <class Json = nlohmann::ordered_json, class T>
auto jsonValueOf(const T& value);

namespace json_record_detail {
// A value inside a list, a map, a table or a variant, whose form cannot fail.
template <class Json, class T>
Json nestedJsonOf(const T& value) {
    static_assert(!JsonFormCanFail<T>, "a value whose form can fail is written on its own");
    return jsonValueOf<Json>(value);
}

// The value a form gave, moved when it is already the JSON wanted.
template <class Json, class Form>
Json jsonFromForm(Form&& form) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Form>, Json>) {
        return std::forward<Form>(form);
    } else {
        return nestedJsonOf<Json>(form);
    }
}
}  // namespace json_record_detail

template <class Json, class T>
auto jsonValueOf(const T& value) {
    using namespace json_record_detail;
    if constexpr (JsonFormCanFail<T>) {
        auto form = jsonForm(value);
        if (!form) {
            return std::expected<Json, JsonError>(std::unexpected(std::move(form.error())));
        }
        return std::expected<Json, JsonError>(jsonFromForm<Json>(std::move(*form)));
    } else if constexpr (JsonFormed<T>) {
        return jsonFromForm<Json>(jsonForm(value));
    } else if constexpr (JsonRecord<T>) {
        return jsonOf<T, Json>(value);
    } else if constexpr (TextCases<T>) {
        return Json(std::string(rawValue(value)));
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        return Json(formatIso8601(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? nestedJsonOf<Json>(*value) : Json();
    } else if constexpr (kIsList<T>) {
        Json list = Json::array();
        for (const auto& element : value) {
            list.push_back(nestedJsonOf<Json>(element));
        }
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value) {
            object[key] = nestedJsonOf<Json>(element);
        }
        return object;
    } else if constexpr (IsVariant<T>::value) {
        return std::visit([](const auto& held) { return nestedJsonOf<Json>(held); }, value);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        return Json();
    } else {
        static_assert(kIsScalar<T>, "no JSON form: give the type a table (jsonFields) or a jsonForm");
        return Json(value);
    }
}

namespace json_record_detail {
// One member of `record` into `json` by its field's rules.
template <class Json, class Record, class Field>
void writeMember(Json& json, const Record& record, const Field& field) {
    if constexpr (!std::is_same_v<typename Field::Writer, NotWritten>) {
        const auto& member = record.*field.member;
        const typename Field::ValueType* value = nullptr;
        if constexpr (IsOptional<typename Field::MemberType>::value) {
            if (!member) return;
            value = &*member;
        } else {
            value = &member;
        }
        if constexpr (JsonRecord<typename Field::ValueType>) {
            if (field.inlined) {
                Json members = jsonOf<typename Field::ValueType, Json>(*value);
                for (auto& [key, element] : members.items()) {
                    json[key] = std::move(element);
                }
                return;
            }
        }
        if constexpr (std::is_same_v<typename Field::Writer, ByType>) {
            json[std::string(field.key)] = nestedJsonOf<Json>(*value);
        } else {
            json[std::string(field.key)] = Json(field.write(*value));
        }
    }
}
}  // namespace json_record_detail

template <JsonRecord T, class Json>
Json jsonOf(const T& record) {
    Json json = Json::object();
    std::apply([&](const auto&... fields) { (json_record_detail::writeMember(json, record, fields), ...); },
               jsonFieldsOf<T>());
    return json;
}

}  // namespace tamsel::platform
