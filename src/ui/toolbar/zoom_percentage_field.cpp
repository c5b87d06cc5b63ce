#include "ui/toolbar/zoom_percentage_field.hpp"

#include <fmt/format.h>

#include <limits>
#include <locale>

#include "platform/unicode.hpp"
#include "ui/toolbar/toolbar_sheet.hpp"

namespace tamsel::ui {

namespace {

std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::exception&) {
        // An unknown locale in the environment: whole numbers without grouping.
        return std::locale::classic();
    }
}

// What the locale writes between groups of digits, read off its own rendering of 1000.
std::string groupingSeparator(const std::locale& locale) {
    const std::string thousand = fmt::format(locale, "{:L}", 1000);
    if (thousand.size() < 4) {
        return {};
    }
    return thousand.substr(1, thousand.size() - 4);
}

}  // namespace

std::string formatZoomPercentage(unsigned percentage) {
    return fmt::format(userLocale(), "{:L}", percentage);
}

std::optional<unsigned> parseZoomPercentage(std::string_view text) {
    const std::string_view trimmed = platform::trimmedWhitespace(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::string separator = groupingSeparator(userLocale());
    unsigned long long value = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < trimmed.size();) {
        const char c = trimmed[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > std::numeric_limits<unsigned>::max()) {
                return std::nullopt;
            }
            ++digits;
            ++i;
        } else if (!separator.empty() && digits > 0 && trimmed.substr(i, separator.size()) == separator) {
            i += separator.size();
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || !(trimmed.back() >= '0' && trimmed.back() <= '9')) {
        return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

ZoomPercentageFieldModel::ZoomPercentageFieldModel(CanvasActionHandler& handler) : handler_(handler) {
    const auto binding = handler_.zoomPercentage();
    follow(binding.get());
    zoomConnection_ = binding.connectChanged([this](const std::optional<int>& zoom) { follow(zoom); });
}

ZoomPercentageFieldModel::~ZoomPercentageFieldModel() = default;

std::string ZoomPercentageFieldModel::text() const {
    return percentage_ ? formatZoomPercentage(*percentage_) : std::string{};
}

void ZoomPercentageFieldModel::follow(const std::optional<int>& reported) {
    // A negative zoom is no percentage this field can show; it keeps what it had.
    if (reported && *reported < 0) {
        return;
    }
    const std::optional<unsigned> next =
        reported ? std::optional<unsigned>(static_cast<unsigned>(*reported)) : std::nullopt;
    if (next == percentage_) {
        return;
    }
    percentage_ = next;
    changed_.emit();
}

void ZoomPercentageFieldModel::takeText(std::string_view text) {
    const auto parsed = parseZoomPercentage(text);
    if (!parsed || !percentage_ || *parsed == *percentage_) {
        return;
    }
    percentage_ = parsed;
    changed_.emit();
}

void ZoomPercentageFieldModel::submit() {
    commit();
    // Editing ends without a second commit: the handler may store the zoom later than this call
    // returns, and one Return is one request.
    if (editing_) {
        editing_ = false;
        changed_.emit();
    }
}

void ZoomPercentageFieldModel::setEditing(bool editing) {
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    if (!editing_) {
        commit();
    }
    changed_.emit();
}

void ZoomPercentageFieldModel::commit() {
    if (!percentage_) {
        return;
    }
    const std::optional<int>& reported = handler_.zoomPercentage().get();
    if (reported && *reported >= 0 && static_cast<unsigned>(*reported) == *percentage_) {
        return;
    }
    handler_.setZoom(*percentage_);
}

ToolbarZoomPercentageField::ToolbarZoomPercentageField(CanvasActionHandler& handler)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), model_(handler) {
    set_size_request(58, 36);
    row_.set_size_request(58, -1);
    row_.set_hexpand(true);
    row_.set_halign(Gtk::Align::FILL);
    row_.set_valign(Gtk::Align::CENTER);

    identifyControl(entry_, accessibilityIdentifier);
    entry_.set_has_frame(false);
    entry_.set_alignment(0.5F);
    entry_.set_width_chars(3);
    entry_.set_max_width_chars(7);
    entry_.set_hexpand(true);
    entry_.add_css_class("tamsel-zoom-percentage");
    percentSign_.add_css_class("tamsel-zoom-percentage");
    percentSign_.set_can_target(false);
    row_.append(entry_);
    row_.append(percentSign_);
    append(row_);

    entry_.signal_activate().connect([this] {
        model_.takeText(entry_.get_text().raw());
        model_.submit();
        endEditing();
    });
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] { model_.setEditing(true); });
    focus->signal_leave().connect([this] {
        model_.takeText(entry_.get_text().raw());
        model_.setEditing(false);
    });
    entry_.add_controller(focus);
    // A click anywhere in the row, the "%" included, starts editing.
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([this](int, double, double) { entry_.grab_focus(); });
    row_.add_controller(click);

    modelConnection_ = model_.changed().connect([this] { refresh(); });
    refresh();
}

void ToolbarZoomPercentageField::endEditing() {
    // The text widget inside the entry holds the keyboard, not the entry itself.
    if (auto* root = get_root(); root != nullptr) {
        Gtk::Widget* focus = root->get_focus();
        if (focus != nullptr && (focus == &entry_ || focus->is_ancestor(entry_))) root->unset_focus();
    }
    refresh();
}

void ToolbarZoomPercentageField::refresh() {
    const bool shown = model_.percentage().has_value();
    row_.set_visible(shown);
    const std::string text = model_.text();
    if (entry_.get_text().raw() != text) {
        entry_.set_text(text);
    }
}

}  // namespace tamsel::ui
