#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"

namespace tamsel::ui {

// The pages of the settings window, in the order the window lists them. The text is what a link
// names a page by; it matches exactly, case and all.
enum class SettingsTab { general, coupon, openai, google, runway, wavespeed };

constexpr auto enumCases(SettingsTab) {
    return std::array{std::pair{SettingsTab::general, std::string_view("general")},
                      std::pair{SettingsTab::coupon, std::string_view("coupon")},
                      std::pair{SettingsTab::openai, std::string_view("openai")},
                      std::pair{SettingsTab::google, std::string_view("google")},
                      std::pair{SettingsTab::runway, std::string_view("runway")},
                      std::pair{SettingsTab::wavespeed, std::string_view("wavespeed")}};
}

}  // namespace tamsel::ui
