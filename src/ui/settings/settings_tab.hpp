#pragma once

// The settings window's tabs. The raw value of each case is its name; deep links and the
// onboarding name tabs by it.

#include <array>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"

namespace tamsel::ui {

enum class SettingsTab { general, coupon, openai, google, runway, wavespeed };

constexpr auto enumCases(SettingsTab) {
    return std::array{
        std::pair{SettingsTab::general, std::string_view("general")},
        std::pair{SettingsTab::coupon, std::string_view("coupon")},
        std::pair{SettingsTab::openai, std::string_view("openai")},
        std::pair{SettingsTab::google, std::string_view("google")},
        std::pair{SettingsTab::runway, std::string_view("runway")},
        std::pair{SettingsTab::wavespeed, std::string_view("wavespeed")},
    };
}

}  // namespace tamsel::ui
