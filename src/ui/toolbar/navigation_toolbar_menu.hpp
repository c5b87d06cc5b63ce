#pragma once

// The label and the look of the title bar's menus (the collection menu and the canvas-page menu).

#include <gtkmm.h>

#include <string>
#include <string_view>

#include "platform/ui/app_icon.hpp"

namespace tamsel::ui {

// The name a title-bar menu shows, on one line. Even at its least it asks for its whole width up to
// kLeastWidth: a narrow title bar takes the space from elsewhere first, a short name stays whole
// and a long one keeps its first letters before the "…".
class NavigationToolbarMenuText : public Gtk::Label {
public:
    static constexpr int kLeastWidth = 80;
    NavigationToolbarMenuText();

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
};

// A title-bar menu's label: its icon, its text on one line (cut short at the end) and a small
// chevron, at most 180 points wide, lightly filled while the pointer is over it.
class NavigationToolbarMenuLabel : public Gtk::Box {
public:
    static constexpr int kMaximumWidth = 180;
    static constexpr int kMaximumTextCharacters = 14;

    NavigationToolbarMenuLabel(const platform::ui::AppIcon& icon, const std::string& text,
                               std::string_view accessibilityIdentifier);

    void setText(const std::string& text);
    std::string text() const { return text_.get_text(); }
    bool isHovering() const { return hovering_; }

private:
    NavigationToolbarMenuText text_;
    bool hovering_ = false;
};

// The look of a title-bar menu's button: plain, with the whole label as its hit area.
struct NavigationToolbarMenuStyle {
    static constexpr std::string_view cssClass = "tamsel-navigation-menu";
    void apply(Gtk::MenuButton& menu) const;
};

}  // namespace tamsel::ui
