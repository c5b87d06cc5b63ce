#pragma once

// The tabs of the settings window, in the order the window lists them. The texts are what deep
// links and stored requests name a tab by: rawValue, fromRawValue (exact, case-sensitive) and
// allCases come from platform/enum_text.hpp.

#include <array>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"

namespace tamsel::ui {

enum class SettingsTab { general, coupon, openai, google, runway, wavespeed };

constexpr auto enumCases(SettingsTab) {
    using T = SettingsTab;
    using S = std::string_view;
    return std::array{std::pair{T::general, S("general")}, std::pair{T::coupon, S("coupon")},
                      std::pair{T::openai, S("openai")},   std::pair{T::google, S("google")},
                      std::pair{T::runway, S("runway")},   std::pair{T::wavespeed, S("wavespeed")}};
}

using platform::allCases;
using platform::fromRawValue;
using platform::rawValue;

}  // namespace tamsel::ui
