/*
 * Builds the toolbar's modal sheets and drop-down menus, with small helpers for naming controls,
 * checking typed names and fitting text. A sheet takes no decision of its own: its buttons, Escape
 * and the window's close request lead to onCancel or onPrimary, which are looked up at the moment
 * of use, so the owner may set them after construction. Nothing here closes the sheet. The menu
 * button makes one widget per entry; setEntries replaces the whole list, and a chosen row closes
 * the popover before its action runs from the main loop.
 */
#include "ui/toolbar/toolbar_sheet.hpp"

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/close_request.hpp"
#include "platform/ui/control_identity.hpp"
#include "platform/ui/symbol_catalogue.hpp"
#include "platform/unicode.hpp"

namespace tamsel::ui {

namespace {

// An image of the icon theme's icon for the symbol. (An image made from a bare name would read it as
// a file's name and show GTK's missing-image picture.)
Gtk::Image& symbolImage(std::string_view symbol) {
    // Managed and still without a parent: the container the caller appends it to becomes its
    // owner.
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(platform::ui::SymbolCatalogue::themeIconName(symbol));
    return *image;
}

}  // namespace

void identifyControl(Gtk::Widget& widget, std::string_view identifier, std::string_view helpText) {
    platform::ui::identifyControl(widget, identifier, identifier, {}, helpText);
}

// Only the ends are trimmed, so " My board " gives "My board", and a string of blanks gives
// nothing. The trimmed view still points into the caller's text; the returned string is a copy
// that can outlive it.
std::optional<std::string> submittableName(std::string_view typed) {
    const std::string_view trimmed = platform::trimmedWhitespace(typed);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

void wrapInSheet(Gtk::Label& label) {
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // The sheet's width request, not the text, sets the width: a label asks for little more than a
    // character and fills what the sheet gives it.
    label.set_max_width_chars(1);
    // The limit of four lines works only together with wrapping and an ellipsis mode; GTK ignores
    // set_lines when either is off.
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_lines(4);
    label.set_halign(Gtk::Align::FILL);
    label.set_xalign(0);
}

void prefill(Gtk::Entry& field, const std::string& text) {
    // Turning the history off empties it.
    field.set_enable_undo(false);
    field.set_text(text);
    // Back on only after the text is in place; otherwise setting it would itself be a step that
    // Undo could take back.
    field.set_enable_undo(true);
}

ToolbarSheet::ToolbarSheet(Gtk::Window* parent, const std::string& title, const std::string& primaryTitle,
                           int minimumWidth)
    : headline_(title), primary_(primaryTitle) {
    set_modal(true);
    // A window that cannot be resized follows its content's size, so the sheet grows when the
    // caller fills content().
    set_resizable(false);
    set_title(title);
    if (parent != nullptr) {
        set_transient_for(*parent);
    }
    set_hide_on_close(false);

    layout_.set_margin(20);
    // The request leaves out the margin: a minimumWidth of 300 makes the sheet at least 300 + 2 ×
    // 20 = 340 wide. The height of -1 leaves that side to the content.
    layout_.set_size_request(minimumWidth, -1);
    layout_.set_halign(Gtk::Align::FILL);
    title_.set_text(title);
    title_.add_css_class("heading");
    wrapInSheet(title_);
    // Has to follow wrapInSheet, which sets the alignment to the leading edge. This centres the
    // text block, and the justification below centres its lines against each other.
    title_.set_xalign(0.5F);
    title_.set_justify(Gtk::Justification::CENTER);
    title_.set_hexpand(true);
    layout_.append(title_);
    layout_.append(content_);
    // The layout's spacing of 16 applies on both sides of this box, so content and buttons end up
    // 16 + 8 + 16 = 40 apart.
    gap_.set_size_request(-1, 8);
    layout_.append(gap_);
    // The empty expanding box takes the spare width and pushes both buttons to the trailing end.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    buttons_.append(*spacer);
    buttons_.append(cancel_);
    buttons_.append(primary_);
    primary_.add_css_class("suggested-action");
    layout_.append(buttons_);
    set_child(layout_);
    set_default_widget(primary_);

    // Calls onCancel without going through cancel(), so the button works even in a sheet that is
    // not dismissible.
    cancel_.signal_clicked().connect([this] {
        if (onCancel) {
            onCancel();
        }
    });
    primary_.signal_clicked().connect([this] {
        // A clicked signal emitted from code reaches this slot even while the button is
        // insensitive, so the state is tested again here.
        if (onPrimary && primary_.get_sensitive()) {
            onPrimary();
        }
    });
    // The owner closes the sheet when its state says so.
    platform::ui::answerCloseRequest(gobj(), [this] { cancel(); });
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key == GDK_KEY_Escape) {
                cancel();
                // The key counts as handled even when cancel() did nothing, so Escape goes no
                // further.
                return true;
            }
            return false;
        },
        false);
    add_controller(keys);
}

void ToolbarSheet::cancel() {
    if (dismissible_ && onCancel) {
        onCancel();
    }
}

void ToolbarSheet::setPrimaryEnabled(bool enabled) {
    primary_.set_sensitive(enabled);
}

// Takes one class off before adding the other, so the button never carries both styles; repeating
// a call changes nothing.
void ToolbarSheet::setDestructive(bool destructive) {
    if (destructive) {
        primary_.remove_css_class("suggested-action");
        primary_.add_css_class("destructive-action");
    } else {
        primary_.remove_css_class("destructive-action");
        primary_.add_css_class("suggested-action");
    }
}

void ToolbarSheet::hideCancel() {
    cancel_.set_visible(false);
}

ToolbarMenuButton::ToolbarMenuButton(const platform::ui::AppIcon& icon, std::string_view identifier,
                                     std::string_view helpText)
    : label_(icon, "", identifier) {
    identifyControl(*this, identifier, helpText);
    platform::ui::SymbolCatalogue::registerIcons(gdk_display_get_default());
    set_child(label_);
    NavigationToolbarMenuStyle{}.apply(*this);
    list_.set_margin(4);
    // The list of the rows, as tests find it.
    list_.set_name(std::string(identifier) + ".items");
    popover_.set_child(list_);
    popover_.set_has_arrow(false);
    set_popover(popover_);
}

void ToolbarMenuButton::setLabelText(const std::string& text) {
    label_.setText(text);
}

// Each entry kind appends exactly one widget, so row i belongs to entry i of the last setEntries
// call. The pointers are borrowed and must not be kept across the next call, which removes those
// widgets.
std::vector<Gtk::Widget*> ToolbarMenuButton::rows() {
    std::vector<Gtk::Widget*> result;
    for (Gtk::Widget* child = list_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        result.push_back(child);
    }
    return result;
}

void ToolbarMenuButton::setEntries(std::vector<ToolbarMenuEntry> entries) {
    // Asks for the first child afresh each time, since the removed one can no longer lead to its
    // sibling.
    while (Gtk::Widget* child = list_.get_first_child()) {
        list_.remove(*child);
    }
    for (auto& entry : entries) {
        switch (entry.kind) {
            case ToolbarMenuEntry::Kind::divider:
                list_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
                break;
            case ToolbarMenuEntry::Kind::text: {
                auto* text = Gtk::make_managed<Gtk::Label>(entry.title);
                text->set_halign(Gtk::Align::START);
                text->set_margin(6);
                text->add_css_class("dim-label");
                list_.append(*text);
                break;
            }
            case ToolbarMenuEntry::Kind::button: {
                auto* button = Gtk::make_managed<Gtk::Button>();
                button->add_css_class("flat");
                auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
                // A symbol the icon theme cannot draw is left out rather than shown as a broken image.
                if (!entry.symbol.empty() && platform::ui::SymbolCatalogue::hasSymbol(entry.symbol).value_or(false)) {
                    row->append(symbolImage(entry.symbol));
                }
                auto* title = Gtk::make_managed<Gtk::Label>(entry.title);
                title->set_halign(Gtk::Align::START);
                title->set_hexpand(true);
                row->append(*title);
                if (entry.checked) {
                    Gtk::Image& check = symbolImage("checkmark");
                    check.add_css_class("accent");
                    check.set_name("checkmark");
                    row->append(check);
                }
                button->set_child(*row);
                if (entry.destructive) {
                    button->add_css_class("destructive-action");
                }
                if (!entry.identifier.empty()) {
                    // With an identifier, that becomes the accessible label; without one, the
                    // title does, so the row has a label either way.
                    identifyControl(*button, entry.identifier);
                } else {
                    gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                   entry.title.c_str(), -1);
                }
                button->set_sensitive(entry.enabled);
                // The action is moved out of the entry, which is this function's own copy. The
                // idle call below takes another copy, so it still works when the row has been
                // removed by then.
                button->signal_clicked().connect([this, action = std::move(entry.action)] {
                    popdown();
                    // The action may rebuild this list, so it runs once the click has finished.
                    if (action) {
                        Glib::signal_idle().connect_once(action);
                    }
                });
                list_.append(*button);
                break;
            }
        }
    }
}

}  // namespace tamsel::ui
