#pragma once

// What the Runway page shows and checks, apart from the page itself: the key's shape, its one error
// line (the key's error, else the credit lookup's), the organisation's credits and the credit line.

#include <gtkmm.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/service_error.hpp"
#include "tolms/core/account_info.hpp"
#include "ui/settings/account_details_view.hpp"
#include "ui/settings/key_tab_model.hpp"

namespace tamsel::ui {

struct RunwaySettings {
    static constexpr std::string_view kTitle = "Runway API Key";
    static constexpr std::string_view kHelpURL = "https://docs.dev.runwayml.com/";
    static constexpr std::string_view kFieldIdentifier = "settings.runway.keyInput";
    static constexpr std::string_view kErrorIdentifier = "settings.runway.error";
    static constexpr std::string_view kCreditLine = "Powered by Runway";
    static constexpr std::string_view kCreditLineName = "settings.runway.credit";

    // 50 or more characters as a person counts them, beginning with "key_" in that case.
    static bool isPlausible(std::string_view text);
    static KeyTabConfiguration configuration(KeyInputReporter report);

    // The key's error when there is one, else the credit lookup's; none when that is notSet.
    static std::optional<accounts::ServiceError> errorLine(const std::optional<accounts::ServiceError>& keyError,
                                                           const std::optional<accounts::ServiceError>& accountError);

    // Fills the area under the key field: the error line, the credits' card, the credit line.
    static void fillDetails(Gtk::Box& details, KeyTabModel& model);
};

// The organisation's credits: the remaining credits, the monthly limit and the tier, each only when
// known. Credits are whole numbers: the fraction is dropped.
class RunwaySettingsDetailsView : public AccountDetailsView {
public:
    // `locale`: "" is the user's.
    static AccountFigures figures(const tolms::AccountInfo& accountInfo, const std::string& locale = "");

    // The figure cut towards zero; none for a value with no whole form in 64 bits (not finite, or
    // too large), whose row is then left out.
    static std::optional<std::int64_t> wholeCredits(double value);

    explicit RunwaySettingsDetailsView(const tolms::AccountInfo& accountInfo);
};

}  // namespace tamsel::ui
