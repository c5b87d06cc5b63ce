/*
 * Supplies the Runway key page's key check and the area under its field. fillDetails merges the
 * key's and the account's errors into at most one line through errorLine, then appends the
 * figures' card if the account is known, and ends with the credit line. Credits are shown as whole
 * numbers without a currency, and wholeCredits guards the conversion.
 */
#include "ui/settings/runway_settings.hpp"

#include <cmath>

#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

bool RunwaySettings::isPlausible(std::string_view text) {
    // The prefix counts towards the 50, so "key_" needs at least 46 more characters.
    return text.starts_with("key_") && perceivedLength(text) >= 50;
}

KeyTabConfiguration RunwaySettings::configuration(KeyInputReporter report) {
    return {.keyType = accounts::Analytics::KeyType::runway, .isPlausible = isPlausible, .report = std::move(report)};
}

std::optional<accounts::ServiceError> RunwaySettings::errorLine(
    const std::optional<accounts::ServiceError>& keyError, const std::optional<accounts::ServiceError>& accountError) {
    // The key's error wins, and the choice is made before the notSet test. A key error of notSet
    // therefore yields no line even when the account has an error too.
    const std::optional<accounts::ServiceError>& chosen = keyError ? keyError : accountError;
    if (!chosen || chosen->is(accounts::ServiceError::Kind::notSet)) return std::nullopt;
    return chosen;
}

void RunwaySettings::fillDetails(Gtk::Box& details, KeyTabModel& model) {
    KeyTabService& service = model.service();
    // A null pointer from the service is treated like an account without an error.
    const std::optional<accounts::ServiceError> accountError =
        service.accountInfoError() != nullptr ? service.accountInfoError()->get() : std::nullopt;
    if (const auto error = errorLine(service.keyError().get(), accountError)) {
        auto* line = Gtk::make_managed<SettingsMessage>(*error, SettingsMessage::MessageType::error);
        line->set_name(std::string(kErrorIdentifier));
        line->set_halign(Gtk::Align::CENTER);
        details.append(*line);
    }
    if (service.accountInfo() != nullptr) {
        if (const auto& accountInfo = service.accountInfo()->get()) {
            auto* figures = Gtk::make_managed<RunwaySettingsDetailsView>(*accountInfo);
            details.append(*Gtk::make_managed<SettingsSection>(*figures));
            // The card puts its content at the leading edge; the rows' figures go to the far end.
            figures->set_halign(Gtk::Align::FILL);
        }
    }
    // Outside every condition above, so this line closes the area with or without an error or
    // account figures.
    auto* credit = Gtk::make_managed<Gtk::Label>(std::string(kCreditLine));
    credit->set_name(std::string(kCreditLineName));
    credit->set_margin_top(8);
    credit->set_margin_bottom(8);
    credit->set_halign(Gtk::Align::CENTER);
    details.append(*credit);
}

std::optional<std::int64_t> RunwaySettingsDetailsView::wholeCredits(double value) {
    // 2^63 is exact as a double; every double below it in magnitude truncates into 64 bits.
    constexpr double kLimit = 9223372036854775808.0;
    // The range has to be checked before the cast, because converting a double that does not fit
    // is undefined behaviour. The bounds differ because -2^63 fits in 64 bits and 2^63 does not;
    // isfinite also turns away NaN.
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
    // Drops the fraction towards zero: 1234.9 becomes 1234 and -0.5 becomes 0, so a partly used
    // credit is not rounded up.
    return static_cast<std::int64_t>(std::trunc(value));
}

AccountFigures RunwaySettingsDetailsView::figures(const tolms::AccountInfo& accountInfo, const std::string& locale) {
    AccountFigures figures;
    if (accountInfo.creditBalance) {
        // A balance that wholeCredits rejects is treated like an unknown one, and usage keeps its
        // default. The limit below likewise gets no row.
        if (const auto balance = wholeCredits(*accountInfo.creditBalance)) {
            figures.usage = {"Remaining Credits", static_cast<double>(*balance), std::nullopt};
        }
    }
    if (accountInfo.creditLimit) {
        if (const auto limit = wholeCredits(*accountInfo.creditLimit)) {
            figures.rows.push_back({"Monthly Credit Limit",
                                    SettingsUsage::formattedValue(static_cast<double>(*limit), std::nullopt, locale),
                                    12});
        }
    }
    if (accountInfo.tier) figures.rows.push_back({"Tier", *accountInfo.tier, 4});
    return figures;
}

// figures is static, so it can run before the base is constructed; the locale is left at its
// default.
RunwaySettingsDetailsView::RunwaySettingsDetailsView(const tolms::AccountInfo& accountInfo)
    : AccountDetailsView(figures(accountInfo)) {}

}  // namespace tamsel::ui
