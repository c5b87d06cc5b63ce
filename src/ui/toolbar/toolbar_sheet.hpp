#pragma once

// What the toolbar's menus and sheets share: how a control is named for tests and assistive
// technology, the name rule of the naming sheets, the one layout of every naming and confirmation
// sheet, and the menu button whose items are real widgets.

#include <gtkmm.h>
#include <sigc++/connection.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/app_icon.hpp"
#include "ui/toolbar/navigation_toolbar_menu.hpp"

namespace tamsel::ui {

// A signal connection that ends with its owner, so no slot outlives the object it calls.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(sigc::connection connection) noexcept : connection_(std::move(connection)) {}  // NOLINT
    ScopedConnection& operator=(sigc::connection connection) noexcept {
        connection_.disconnect();
        connection_ = std::move(connection);
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.disconnect(); }

private:
    sigc::connection connection_;
};

// The identifier becomes the widget's name and its accessible label; help text, when given, its
// tooltip.
void identifyControl(Gtk::Widget& widget, std::string_view identifier, std::string_view helpText = {});

// The name without white space and line breaks at either end; nothing when that leaves it empty.
std::optional<std::string> submittableName(std::string_view typed);

// Makes a label of a sheet break its lines at the sheet's width (inside a word that is wider) and
// end in "…" after a few lines: a name of any length leaves the sheet its width and its buttons on
// the screen. The label fills the row; its text starts at the leading edge.
void wrapInSheet(Gtk::Label& label);

// Puts the text into a sheet's field as where the person starts from: Undo takes back the person's
// typing, never the text the sheet began with.
void prefill(Gtk::Entry& field, const std::string& text);

// A modal window over the main window: a headline, the caller's content, an 8-point gap and a row
// of "Cancel" and the primary button, which Return presses. Escape and the window's close button
// cancel unless told otherwise.
class ToolbarSheet : public Gtk::Window {
public:
    ToolbarSheet(Gtk::Window* parent, const std::string& title, const std::string& primaryTitle, int minimumWidth);

    Gtk::Box& content() noexcept { return content_; }
    Gtk::Button& cancelButton() noexcept { return cancel_; }
    Gtk::Button& primaryButton() noexcept { return primary_; }
    const std::string& headline() const noexcept { return headline_; }

    void setPrimaryEnabled(bool enabled);
    void setDestructive(bool destructive);
    // Without a cancel button (an alert with only its confirming button).
    void hideCancel();
    // Closing by the window manager or Escape does nothing when false.
    void setDismissible(bool dismissible) noexcept { dismissible_ = dismissible; }

    std::function<void()> onCancel;
    std::function<void()> onPrimary;

private:
    void cancel();

    std::string headline_;
    bool dismissible_ = true;
    Gtk::Box layout_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label title_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Box gap_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button primary_;
};

// One entry of a toolbar menu: a row with a title, an optional symbol and a checkmark, a divider,
// or a line of text that cannot be chosen.
struct ToolbarMenuEntry {
    enum class Kind { button, divider, text };
    Kind kind = Kind::button;
    std::string title;
    std::string symbol;
    std::string identifier;
    bool enabled = true;
    bool checked = false;
    bool destructive = false;
    std::function<void()> action;
};

// A menu button whose popover lists its entries as buttons, so every item is a widget with a name
// and an accessible label that tests and screen readers find.
class ToolbarMenuButton : public Gtk::MenuButton {
public:
    ToolbarMenuButton(const platform::ui::AppIcon& icon, std::string_view identifier, std::string_view helpText);

    void setLabelText(const std::string& text);
    std::string labelText() const { return label_.text(); }
    NavigationToolbarMenuLabel& label() noexcept { return label_; }
    void setEntries(std::vector<ToolbarMenuEntry> entries);
    // The rows as they are now, in order; dividers and text lines included.
    std::vector<Gtk::Widget*> rows();

private:
    NavigationToolbarMenuLabel label_;
    Gtk::Popover popover_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 0};
};

}  // namespace tamsel::ui
