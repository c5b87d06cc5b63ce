#pragma once

// The settings window: a sidebar of the pages beside the page shown, under its title. Requests
// arrive through the controller's `link`: the window applies one when it opens and each time one
// arrives, then clears `link`, so a request is applied once and a later one for the same page is
// applied again. A request may name the WaveSpeed page, which has no row: the page is shown and no
// row is selected. A request for the pass page with a code makes the page anew with that code.
// The person's own choice of a row changes only what is shown, never `link`.
//
// Every way of closing it (its close button, the window manager's, Escape, Ctrl+W) hides it; its
// owner lets it go on "hide" and makes a new one for the next opening.
//
// Main thread only.

#include <gtkmm.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "platform/observable.hpp"
#include "ui/settings/settings_controller.hpp"
#include "ui/settings/settings_pages.hpp"
#include "ui/settings/settings_tab.hpp"

namespace tamsel::ui {

// What the window shows, without widgets.
class SettingsWindowModel {
public:
    struct Page {
        SettingsTab tab;
        std::string_view label;       // the sidebar row's
        std::string_view title;       // above the page
        std::string_view icon;        // a theme icon name, or a resource asset "ServiceIcons/…"
        std::string_view identifier;  // the page's
        bool listed;                  // has a row
    };
    static const std::array<Page, 6>& pages();
    static const Page& page(SettingsTab tab);

    // Applies a request already pending.
    explicit SettingsWindowModel(platform::Observable<std::optional<SettingsState>>& link);
    ~SettingsWindowModel();
    SettingsWindowModel(const SettingsWindowModel&) = delete;
    SettingsWindowModel& operator=(const SettingsWindowModel&) = delete;

    // The selected page; none: the General page is shown.
    std::optional<SettingsTab> selectedTab() const { return selectedTab_; }
    SettingsTab shownTab() const { return selectedTab_.value_or(SettingsTab::general); }
    // The pass code of the last request (empty without one).
    const std::string& couponName() const { return couponName_; }

    // The person's choice of a row, or none.
    void select(std::optional<SettingsTab> tab);

    // After a request was applied: whether it named the pass page.
    sigc::signal<void(bool couponRequest)>& applied() { return applied_; }
    // After the selection changed, by a request or by the person.
    sigc::signal<void()>& selectionChanged() { return selectionChanged_; }

private:
    void apply();

    platform::Observable<std::optional<SettingsState>>& link_;
    std::optional<SettingsTab> selectedTab_;
    std::string couponName_;
    sigc::connection watching_;
    sigc::signal<void(bool)> applied_;
    sigc::signal<void()> selectionChanged_;
};

class SettingsWindow : public Gtk::Window {
public:
    SettingsWindow(SettingsController& controller, SettingsPageContext context);
    ~SettingsWindow() override;

    const SettingsWindowModel& model() const { return model_; }
    SettingsTab tab() const { return model_.shownTab(); }
    const std::string& coupon() const { return model_.couponName(); }
    // The page of that tab as made so far; nothing before it was first shown.
    Gtk::Widget* pageWidget(SettingsTab tab);

private:
    void show(SettingsTab tab);
    Gtk::Widget& detail(SettingsTab tab, bool remake);
    void selectRow();

    SettingsPageContext context_;
    Gtk::Box layout_{Gtk::Orientation::HORIZONTAL};
    Gtk::ListBox sidebar_;
    Gtk::Stack stack_;
    std::map<SettingsTab, Gtk::ListBoxRow*> rows_;
    std::map<SettingsTab, Gtk::Widget*> details_;
    std::map<SettingsTab, Gtk::Widget*> pages_;
    bool selecting_ = false;
    // Last: it applies a pending request while the window is made.
    SettingsWindowModel model_;
};

}  // namespace tamsel::ui
