#pragma once

// Closed enums that are written as text (in files, on the wire, to the page): one table per enum
// gives every case with its text, in declaration order, and is also the enum's list of all cases.
//
// The table is a function found by argument-dependent lookup, declared beside the enum in its own
// namespace (or as a hidden friend of the class that holds the enum):
//
//   enum class Mode { api, local };
//   constexpr auto enumCases(Mode) {
//       return std::array{std::pair{Mode::api, std::string_view("api")},
//                         std::pair{Mode::local, std::string_view("local")}};
//   }
//
// Then rawValue(Mode::api) is "api", fromRawValue<Mode>("local") is Mode::local, and
// allCases<Mode>() lists both.
//
// A class that wraps its cases (so that each case carries members of its own, `format.mimeType()`)
// names its case enum `Value`, converts to and from it, and declares the table on `Value`, as a
// hidden friend:
//
//   class Format {
//   public:
//       enum Value : std::uint8_t { png, jpeg };
//       constexpr Format(Value value) : value_(value) {}
//       constexpr operator Value() const { return value_; }
//       friend constexpr auto enumCases(Value) {
//           return std::array{std::pair{png, std::string_view("png")}, std::pair{jpeg, std::string_view("jpeg")}};
//       }
//   private:
//       Value value_;
//   };
//
// The same three functions then take and give the class: rawValue(Format(Format::png)) is "png",
// fromRawValue<Format>("jpeg") is a Format, allCases<Format>() an array of Formats.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tamsel::platform {

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E value) {
    {enumCases(value)};
};

// A class around a TextEnum named Value, as above.
template <class C>
concept TextEnumClass = std::is_class_v<C> && requires {
    typename C::Value;
} && TextEnum<typename C::Value> && std::is_convertible_v<typename C::Value, C> &&
    std::is_convertible_v<C, typename C::Value>;

// Either kind: what readers and writers of enum text accept.
template <class T>
concept TextCases = TextEnum<T> || TextEnumClass<T>;

template <TextEnum E>
constexpr auto allCases() {
    constexpr auto table = enumCases(E{});
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
    return cases;
}

// The case's text; "" for a value outside the table (a cast from an integer, say).
template <TextEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [item, name] : enumCases(value)) {
        if (item == value) return name;
    }
    return {};
}

// Exact, case-sensitive match of a case's text; anything else gives nothing.
template <TextEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [item, name] : enumCases(E{})) {
        if (name == text) return item;
    }
    return std::nullopt;
}

template <TextEnumClass C>
constexpr auto allCases() {
    using Value = typename C::Value;
    return []<std::size_t... I>(std::index_sequence<I...>) {
        constexpr auto cases = allCases<Value>();
        return std::array<C, sizeof...(I)>{C(cases[I])...};
    }
    (std::make_index_sequence<enumCases(Value{}).size()>{});
}

template <TextEnumClass C>
constexpr std::string_view rawValue(C value) {
    return rawValue(static_cast<typename C::Value>(value));
}

template <TextEnumClass C>
constexpr std::optional<C> fromRawValue(std::string_view text) {
    if (const std::optional<typename C::Value> value = fromRawValue<typename C::Value>(text)) {
        return C(*value);
    }
    return std::nullopt;
}

}  // namespace tamsel::platform
