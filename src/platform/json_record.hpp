#pragma once

// A record's JSON form written once, as a table of its members, from which both reading
// (readJson, json_fields.hpp) and writing (jsonOf, and `json["x"] = record`) follow:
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
// Values are written by type: a record with a table as its object, one with a toJson() as that
// gives, an enum by its text (enum_text.hpp), a Uuid as its upper-case text, a time as ISO 8601
// text, lists and sets as arrays, text-keyed maps as objects, and everything else as nlohmann
// converts it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>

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

template <JsonRecord T, class Json = nlohmann::ordered_json>
Json jsonOf(const T& record);

// One value as JSON, by its type (see above).
template <class Json, class T>
Json jsonValueOf(const T& value) {
    using namespace json_record_detail;
    if constexpr (JsonRecord<T>) {
        return jsonOf<T, Json>(value);
    } else if constexpr (requires { value.toJson(); }) {
        return Json(value.toJson());
    } else if constexpr (TextCases<T>) {
        return Json(std::string(rawValue(value)));
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        return Json(formatIso8601(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? jsonValueOf<Json>(*value) : Json();
    } else if constexpr (kIsList<T>) {
        Json list = Json::array();
        for (const auto& element : value) {
            list.push_back(jsonValueOf<Json>(element));
        }
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value) {
            object[key] = jsonValueOf<Json>(element);
        }
        return object;
    } else {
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
            json[std::string(field.key)] = jsonValueOf<Json>(*value);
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

// `json["x"] = record` and nlohmann's conversions of lists of records write a record by its table.
template <tamsel::platform::JsonRecord T>
struct nlohmann::adl_serializer<T, void> {
    template <class Json>
    static void to_json(Json& json, const T& record) {
        json = tamsel::platform::jsonOf<T, Json>(record);
    }
};
