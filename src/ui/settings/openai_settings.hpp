#pragma once

// What the OpenAI page shows and checks, apart from the page itself: the key's shape, the lines an
// account error and a key error become, and the account's figures. Under the key field the page
// shows the account's error (or, when the key may not read usage, a note saying so), then the key's
// error, then the account's figures.

#include <gtkmm.h>

#include <optional>
#include <string>
#include <string_view>

#include "accounts/service_error.hpp"
#include "tolms/core/account_info.hpp"
#include "ui/settings/account_details_view.hpp"
#include "ui/settings/key_tab_model.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

struct OpenAISettings {
    static constexpr std::string_view kTitle = "OpenAI API Key";
    static constexpr std::string_view kHelpURL =
        "https://help.openai.com/en/articles/4936850-where-do-i-find-my-openai-api-key";
    static constexpr std::string_view kFieldIdentifier = "settings.openai.keyInput";
    static constexpr std::string_view kErrorIdentifier = "settings.openai.error";
    // An account error whose text holds this (in this case) means the key may not read usage.
    static constexpr std::string_view kUsagePermissionMarker = "api.usage.read";
    static constexpr std::string_view kUsagePermissionNote =
        "Only admins can view API key usage data. Check with your team admin if you need access to this "
        "information.";

    // 20 or more characters as a person counts them, beginning with "sk-" in that case.
    static bool isPlausible(std::string_view text);
    static KeyTabConfiguration configuration(KeyInputReporter report);

    // The line an account error becomes: its own text as an error, or the permission note as
    // information inside a card.
    struct AccountErrorLine {
        std::string message;
        SettingsMessage::MessageType type = SettingsMessage::MessageType::error;
        bool inSection = false;
        bool operator==(const AccountErrorLine&) const = default;
    };
    static std::optional<AccountErrorLine> accountErrorLine(const std::optional<accounts::ServiceError>& error);

    // Fills the area under the key field: the account's error, the key's error, the figures' card.
    static void fillDetails(Gtk::Box& details, KeyTabModel& model);
};

// The account's figures: the balance, the credit limit and the tier, each only when known; money in
// the account's currency, in US dollars when it names none.
class OpenAISettingsDetailsView : public AccountDetailsView {
public:
    static constexpr std::string_view kDefaultCurrency = "USD";

    // `locale`: "" is the user's.
    static AccountFigures figures(const tolms::AccountInfo& accountInfo, const std::string& locale = "");

    explicit OpenAISettingsDetailsView(const tolms::AccountInfo& accountInfo);
};

}  // namespace tamsel::ui
