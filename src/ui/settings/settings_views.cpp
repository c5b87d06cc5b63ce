/*
 * Builds the small widgets for messages, cards and usage figures. Colours reach GTK in two ways,
 * as Pango markup for text and as CSS for icons and cards, while figures pass through ICU for the
 * locale's separators and currency signs. Each widget is filled once, in its constructor.
 */
#include "ui/settings/settings_views.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/ui/app_style.hpp"
#include "platform/ui/symbol_catalogue.hpp"

namespace tamsel::ui {

namespace {

// The background is the theme's foreground colour at 5 percent opacity, so the card follows the
// theme.
void installSectionStyle(GdkDisplay* display) {
    platform::ui::AppStyle::installDisplayStyleSheet(display, "tamsel-settings-section", [] {
        return std::string(".") + SettingsSection::kCssClass +
               " { padding: 20px; border-radius: 15px; background-color: alpha(@theme_fg_color, 0.05); }";
    });
}

std::string hexOf(const GdkRGBA& color) {
    const auto channel = [](float value) { return static_cast<unsigned>(value * 255.0F + 0.5F); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(color.red), channel(color.green), channel(color.blue));
    return text;
}

constexpr const char* kErrorSymbol = "exclamationmark.triangle";
constexpr const char* kInformationSymbol = "info.circle";

}  // namespace

const char* SettingsMessage::symbolName(MessageType type) {
    return type == MessageType::error ? kErrorSymbol : kInformationSymbol;
}

SettingsMessage::SettingsMessage(std::string message, MessageType type)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), message_(std::move(message)), type_(type) {
    set_valign(Gtk::Align::START);
    icon_.set_from_icon_name(platform::ui::SymbolCatalogue::themeIconName(symbolName(type)));
    icon_.set_valign(Gtk::Align::START);
    // The parameter was moved into message_, so the body must read the member.
    text_.set_text(message_);
    text_.set_wrap(true);
    text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text_.set_justify(Gtk::Justification::CENTER);
    text_.set_xalign(0.5F);
    append(icon_);
    append(text_);
    if (type == MessageType::error) {
        const std::string colour = hexOf(platform::ui::AppStyle::colors().orange);
        // Escaped because an ampersand or angle bracket in the message would otherwise be parsed
        // as markup.
        const std::string markup =
            "<span foreground=\"" + colour + "\">" + Glib::Markup::escape_text(message_) + "</span>";
        text_.set_markup(markup);
        icon_.set_opacity(1.0);
        // The icon is drawn in the text's colour.
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("image { color: " + colour + "; }");
        // Added to this icon's own style context, so other images keep their colour.
        icon_.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    } else {
        add_css_class("dim-label");
    }
}

SettingsSection::SettingsSection(Gtk::Widget& content) : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    installSectionStyle(gdk_display_get_default());
    add_css_class(kCssClass);
    set_hexpand(true);
    set_valign(Gtk::Align::START);
    content.set_halign(Gtk::Align::START);
    content.set_hexpand(true);
    append(content);
}

std::string SettingsUsage::formattedValue(double value, const std::optional<std::string>& currencyCode,
                                          const std::string& locale) {
    // For 1234.5 in US English this gives "1,234.5" without a currency and "$1,234.50" with USD.
    // When ICU fails, the result is the plain std::to_string form, such as "1234.500000".
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(currencyCode ? icu::NumberFormat::createCurrencyInstance(where, status)
                                                           : icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    if (currencyCode) {
        icu::UnicodeString code = icu::UnicodeString::fromUTF8(*currencyCode);
        format->setCurrency(code.getTerminatedBuffer(), status);
        if (U_FAILURE(status)) return std::to_string(value);
    } else {
        // Whole numbers show no decimals and longer fractions are rounded: 5 gives "5", 2.347
        // gives "2.35". With a currency, the number of digits is left to that currency.
        format->setMinimumFractionDigits(0);
        format->setMaximumFractionDigits(2);
    }
    icu::UnicodeString text;
    format->format(value, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

SettingsUsage::SettingsUsage(std::string title, double value, std::optional<std::string> currencyCode)
    : Gtk::Box(Gtk::Orientation::VERTICAL), title_(std::move(title)) {
    caption_.set_text(title_);
    caption_.set_xalign(0.0F);
    figure_.set_xalign(0.0F);
    figure_.set_markup("<span size=\"xx-large\" weight=\"semibold\">" +
                       Glib::Markup::escape_text(formattedValue(value, currencyCode)) + "</span>");
    append(caption_);
    append(figure_);
}

}  // namespace tamsel::ui
