/*
 * Shows the settings pages beside a sidebar and keeps page, row and pending request in step. A
 * request in the link, or a click on a row, changes the model first; the model's signals then make
 * the window show the page and mark the row. Pages are made on first showing and kept in the
 * stack, with maps from tab to row, scroller and page. A request for the coupon page replaces the
 * kept one, because a page receives its code only when it is made.
 */
#include "ui/settings/settings_window.hpp"

#include "platform/ui/control_identity.hpp"
#include "platform/ui/symbol_catalogue.hpp"

namespace tamsel::ui {
namespace {

// The prefix decides the source: "ServiceIcons/OpenAI" is loaded as an asset file,
// "emblem-system-symbolic" is looked up in the icon theme.
Gtk::Image* iconOf(const SettingsWindowModel::Page& page, int size) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    if (page.icon.starts_with("ServiceIcons/")) {
        // Drawn in its own colours, not as a tinted symbol.
        image->set(platform::ui::SymbolCatalogue::assetFile(page.icon).string());
    } else {
        image->set_from_icon_name(std::string(page.icon));
    }
    image->set_pixel_size(size);
    return image;
}

}  // namespace

// Sidebar rows appear in this order. A new tab needs an entry here and a larger array size;
// WaveSpeed is unlisted, so it gets no row but can still be shown by a request.
const std::array<SettingsWindowModel::Page, 6>& SettingsWindowModel::pages() {
    static const std::array<Page, 6> table{{
        {SettingsTab::general, "General", "General", "emblem-system-symbolic", "settings.tab.general", true},
        {SettingsTab::coupon, "Vantapass", "Tamsel Vantapass", "emblem-documents-symbolic", "settings.tab.coupon",
         true},
        {SettingsTab::openai, "OpenAI", "OpenAI", "ServiceIcons/OpenAI", "settings.tab.openai", true},
        {SettingsTab::google, "Google", "Google", "ServiceIcons/Gemini", "settings.tab.google", true},
        {SettingsTab::runway, "Runway", "Runway", "ServiceIcons/Runway", "settings.tab.runway", true},
        {SettingsTab::wavespeed, "WaveSpeed", "WaveSpeed", "weather-showers-symbolic", "settings.tab.wavespeed", false},
    }};
    return table;
}

const SettingsWindowModel::Page& SettingsWindowModel::page(SettingsTab tab) {
    for (const Page& page : pages())
        if (page.tab == tab) return page;
    // A tab without an entry falls back to the first one, General.
    return pages().front();
}

SettingsWindowModel::SettingsWindowModel(platform::Observable<std::optional<SettingsState>>& link) : link_(link) {
    // The handler captures this model, while the link belongs to the controller, so the destructor
    // has to disconnect it.
    watching_ = link_.changed().connect([this](const std::optional<SettingsState>&) { apply(); });
    apply();
}

SettingsWindowModel::~SettingsWindowModel() {
    watching_.disconnect();
}

void SettingsWindowModel::select(std::optional<SettingsTab> tab) {
    // Choosing the current tab again emits nothing. The coupon code is left as the last request
    // set it.
    if (selectedTab_ == tab) return;
    selectedTab_ = tab;
    selectionChanged_.emit();
}

void SettingsWindowModel::apply() {
    // A copy, because the link is emptied below while the tab is still needed.
    const std::optional<SettingsState> request = link_.get();
    if (!request) return;
    selectedTab_ = request->tab;
    couponName_ = request->coupon.value_or("");
    // Cleared before anyone hears of it: the clearing is itself a change of `link`, which finds
    // nothing to apply.
    link_.set(std::nullopt);
    // Emitted even when the tab is unchanged, and before applied_, so listeners to applied_ find
    // the selection already handled.
    selectionChanged_.emit();
    applied_.emit(request->tab == SettingsTab::coupon);
}

SettingsWindow::SettingsWindow(SettingsController& controller, SettingsPageContext context)
    : context_(context), model_(controller.link()) {
    // The controller finds the window to raise by this widget name.
    set_name(SettingsController::kWindowIdentifier);
    set_title("Settings");
    set_default_size(760, 520);
    set_size_request(640, 420);
    // Closed by any means (its close button, the window manager, Escape, Ctrl+W), the window is only
    // hidden, so that its owner hears of it and lets it go; GTK's own close would destroy it
    // without a word, and the owner would keep presenting a window that no longer answers.
    set_hide_on_close(true);
    auto keys = Gtk::ShortcutController::create();
    for (const char* trigger : {"Escape", "<Control>w"}) {
        keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(trigger),
                                                 Gtk::NamedAction::create("window.close")));
    }
    add_controller(keys);

    sidebar_.add_css_class("navigation-sidebar");
    sidebar_.set_size_request(200, -1);
    sidebar_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    for (const SettingsWindowModel::Page& page : SettingsWindowModel::pages()) {
        if (!page.listed) continue;
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        content->set_margin(6);
        content->append(*iconOf(page, 16));
        content->append(*Gtk::make_managed<Gtk::Label>(std::string(page.label)));
        row->set_child(*content);
        platform::ui::identifyControl(*row, "settings.sidebar." + std::string(rawValue(page.tab)), page.label);
        sidebar_.append(*row);
        rows_[page.tab] = row;
    }
    sidebar_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        // Ignores selections made by selectRow, which only mirror the model.
        if (selecting_) return;
        std::optional<SettingsTab> chosen;
        // With no row selected, the pointer is null and matches no entry, so the choice becomes
        // none and General is shown.
        for (const auto& [tab, candidate] : rows_)
            if (candidate == row) chosen = tab;
        model_.select(chosen);
    });
    auto* sidebarScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    sidebarScroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    sidebarScroll->set_child(sidebar_);
    layout_.append(*sidebarScroll);
    layout_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);
    layout_.append(stack_);
    set_child(layout_);

    model_.selectionChanged().connect([this] {
        show(model_.shownTab());
        selectRow();
    });
    model_.applied().connect([this](bool couponRequest) {
        if (couponRequest) {
            // Made anew even when the request has no code, so a code from an earlier request does
            // not stay in the page.
            detail(SettingsTab::coupon, true);
            show(SettingsTab::coupon);
        }
    });
    // The model applied any pending request in its own constructor, before the handlers above were
    // connected, so the first page and row are set here directly.
    const bool couponPending = model_.selectedTab() == SettingsTab::coupon && !model_.couponName().empty();
    detail(model_.shownTab(), couponPending);
    show(model_.shownTab());
    selectRow();
}

SettingsWindow::~SettingsWindow() = default;

Gtk::Widget* SettingsWindow::pageWidget(SettingsTab tab) {
    const auto found = pages_.find(tab);
    return found != pages_.end() ? found->second : nullptr;
}

// The page's detail: a scrolled column of the title with its icon, a divider and the page.
Gtk::Widget& SettingsWindow::detail(SettingsTab tab, bool remake) {
    if (auto found = details_.find(tab); found != details_.end()) {
        if (!remake) return *found->second;
        // Removing the scroller from the stack gives up the managed widgets inside it. Both map
        // entries must go too, or pageWidget and show would hand out dead pointers; the page's
        // name in the stack also becomes free for the new one.
        stack_.remove(*found->second);
        details_.erase(found);
        pages_.erase(tab);
    }
    const SettingsWindowModel::Page& page = SettingsWindowModel::page(tab);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
    column->set_margin(32);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    header->append(*iconOf(page, 20));
    auto* title = Gtk::make_managed<Gtk::Label>();
    title->set_markup("<span size=\"x-large\" weight=\"bold\">" + Glib::Markup::escape_text(std::string(page.title)) +
                      "</span>");
    header->append(*title);
    column->append(*header);
    column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    const std::string& code = model_.couponName();
    // Only the coupon page gets a code, and an empty string counts as none.
    Gtk::Widget* content = makeSettingsPage(
        tab, context_, tab == SettingsTab::coupon && !code.empty() ? std::optional<std::string>(code) : std::nullopt);
    content->set_name(std::string(page.identifier));
    gtk_accessible_update_property(GTK_ACCESSIBLE(content->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   std::string(page.title).c_str(), -1);
    column->append(*content);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_child(*column);
    stack_.add(*scroll, std::string(rawValue(tab)));
    details_[tab] = scroll;
    pages_[tab] = content;
    return *scroll;
}

void SettingsWindow::show(SettingsTab tab) {
    // Makes the page if it does not exist yet; otherwise the kept one returns with its state.
    stack_.set_visible_child(detail(tab, false));
}

void SettingsWindow::selectRow() {
    // Changing the selection calls the row handler at once. Without this flag, a request for
    // WaveSpeed would clear the row, the handler would select none in the model, and General would
    // replace the requested page.
    selecting_ = true;
    const auto selected = model_.selectedTab();
    const auto row = selected ? rows_.find(*selected) : rows_.end();
    if (row != rows_.end())
        sidebar_.select_row(*row->second);
    else
        sidebar_.unselect_all();
    selecting_ = false;
}

}  // namespace tamsel::ui
