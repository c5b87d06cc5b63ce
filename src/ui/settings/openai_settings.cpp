/*
 * Turns what the key tab's service and model hold into the area under the OpenAI key field.
 * fillDetails reads the current state and appends a widget for each part that is present; it never
 * empties the box, so filling the same box twice would show everything twice. Which text, style
 * and figures appear is decided without widgets, in accountErrorLine and figures.
 */
#include "ui/settings/openai_settings.hpp"

namespace tamsel::ui {

bool OpenAISettings::isPlausible(std::string_view text) {
    // The prefix counts towards the 20, so "sk-" needs at least 17 more characters; "SK-" fails at
    // any length.
    return text.starts_with("sk-") && perceivedLength(text) >= 20;
}

KeyTabConfiguration OpenAISettings::configuration(KeyInputReporter report) {
    return {.keyType = accounts::Analytics::KeyType::openai, .isPlausible = isPlausible, .report = std::move(report)};
}

std::optional<OpenAISettings::AccountErrorLine> OpenAISettings::accountErrorLine(
    const std::optional<accounts::ServiceError>& error) {
    if (!error) return std::nullopt;
    const std::string text = error->message();
    // The marker may stand anywhere in the message. When it is found, the note replaces the
    // service's text entirely.
    if (text.find(kUsagePermissionMarker) != std::string::npos) {
        return AccountErrorLine{std::string(kUsagePermissionNote), SettingsMessage::MessageType::information, true};
    }
    return AccountErrorLine{text, SettingsMessage::MessageType::error, false};
}

void OpenAISettings::fillDetails(Gtk::Box& details, KeyTabModel& model) {
    KeyTabService& service = model.service();
    // Two levels of absence: the service may return a null pointer, and what it points to may hold
    // no error. The pointer has to be tested before get().
    if (service.accountInfoError() != nullptr) {
        if (const auto accountError = accountErrorLine(service.accountInfoError()->get())) {
            auto* line = Gtk::make_managed<SettingsMessage>(accountError->message, accountError->type);
            line->set_halign(Gtk::Align::CENTER);
            if (accountError->inSection) {
                details.append(*Gtk::make_managed<SettingsSection>(*line));
            } else {
                details.append(*line);
            }
        }
    }
    if (const auto keyError = model.keyErrorLine()) {
        auto* line = Gtk::make_managed<SettingsMessage>(*keyError, SettingsMessage::MessageType::error);
        // Only the key's error carries this name, so a lookup by it never lands on the account's
        // error line above.
        line->set_name(std::string(kErrorIdentifier));
        line->set_halign(Gtk::Align::CENTER);
        details.append(*line);
    }
    if (service.accountInfo() != nullptr) {
        if (const auto& accountInfo = service.accountInfo()->get()) {
            auto* figures = Gtk::make_managed<OpenAISettingsDetailsView>(*accountInfo);
            details.append(*Gtk::make_managed<SettingsSection>(*figures));
            // The card puts its content at the leading edge; the rows' figures go to the far end.
            figures->set_halign(Gtk::Align::FILL);
        }
    }
}

AccountFigures OpenAISettingsDetailsView::figures(const tolms::AccountInfo& accountInfo, const std::string& locale) {
    const std::string currency = accountInfo.creditUnit.value_or(std::string(kDefaultCurrency));
    AccountFigures figures;
    // The test is for presence, not value: a balance of 0 is still shown. Without a balance, usage
    // keeps its default.
    if (accountInfo.creditBalance) figures.usage = {"Balance", *accountInfo.creditBalance, currency};
    if (accountInfo.creditLimit) {
        figures.rows.push_back(
            {"Credit Limit", SettingsUsage::formattedValue(*accountInfo.creditLimit, currency, locale), 12});
    }
    if (accountInfo.tier) figures.rows.push_back({"Tier", *accountInfo.tier, 4});
    return figures;
}

// figures is static, so it can run before the base is constructed.
OpenAISettingsDetailsView::OpenAISettingsDetailsView(const tolms::AccountInfo& accountInfo)
    : AccountDetailsView(figures(accountInfo)) {}

}  // namespace tamsel::ui
