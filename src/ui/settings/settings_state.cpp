#include "ui/settings/settings_state.hpp"

#include "accounts/coupon.hpp"
#include "platform/ascii_text.hpp"
#include "platform/percent_encoding.hpp"

namespace tamsel::ui {

std::optional<SettingsState> SettingsState::fromLinkParts(std::span<const std::string> parts) {
    if (parts.empty() || platform::asciiLowercased(parts[0]) != "settings") return std::nullopt;
    const std::string_view tabText = parts.size() > 1 ? std::string_view(parts[1]) : std::string_view("general");
    const SettingsTab tab = platform::fromRawValue<SettingsTab>(tabText).value_or(SettingsTab::general);
    SettingsState state{.tab = tab, .coupon = std::nullopt};
    if (tab == SettingsTab::coupon && parts.size() > 2 && parts[2].size() <= kMaxCouponLength * 3) {
        state.coupon = platform::percentDecode(parts[2]);
        // A link carries what no person types into the one-line field or cannot see in it: line
        // breaks, overrides that show the code in another order than it is looked up, and
        // separators and spaces of every width.
        if (state.coupon) state.coupon = accounts::couponCodeOf(*state.coupon);
        if (state.coupon && (state.coupon->empty() || state.coupon->size() > kMaxCouponLength)) state.coupon.reset();
    }
    return state;
}

}  // namespace tamsel::ui
