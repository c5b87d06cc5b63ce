#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "ui/settings/settings_tab.hpp"

namespace tamsel::ui {

// A request to show one page of the settings window, with a pass code to prefill on the pass page.
struct SettingsState {
    SettingsTab tab = SettingsTab::general;
    std::optional<std::string> coupon;

    bool operator==(const SettingsState&) const = default;

    // A pass code longer than this is no code: real codes are a few dozen characters.
    static constexpr std::size_t kMaxCouponLength = 256;

    // From the parts of a link as the link router hands them on: the host, then the path's
    // components. The host must be "settings" in any case; the next part names the page exactly
    // (a name of no page gives the general page), and only the pass page takes a third part, its
    // code, percent-decoded once more. A code that does not decode, holds a NUL byte or is
    // implausibly long is left out; the request still opens the pass page.
    static std::optional<SettingsState> fromLinkParts(std::span<const std::string> parts);
};

}  // namespace tamsel::ui
