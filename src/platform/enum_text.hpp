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

}  // namespace tamsel::platform
