/*
 * Turns the handler's page list into menu rows, and a chosen row back into a call on the handler.
 * Rename and delete take two steps: choose() stores the page as pending and emits changed, the
 * toolbar menu's refresh() sees it and opens a sheet, and the sheet's callbacks go back to the
 * model to save, confirm or cancel. Clearing the pending page emits changed again, which makes
 * refresh() close the sheet. The model thus decides whether a sheet is open, and the widget
 * follows it.
 */
#include "ui/toolbar/canvas_page_menu.hpp"

namespace tamsel::ui {

// A missing id and an id that matches no page both give nullopt, so callers need not tell them
// apart. The result is a copy and stays usable when the list changes.
std::optional<canvas::Page> currentCanvasPage(const std::vector<canvas::Page>& pages,
                                              const std::optional<std::string>& currentPageId) {
    if (!currentPageId) {
        return std::nullopt;
    }
    for (const auto& page : pages) {
        if (page.id == *currentPageId) {
            return page;
        }
    }
    return std::nullopt;
}

std::string canvasPageMenuLabel(const std::vector<canvas::Page>& pages,
                                const std::optional<std::string>& currentPageId) {
    const auto current = currentCanvasPage(pages, currentPageId);
    return current ? current->name : std::string("------");
}

// Rows come in a fixed order: the pages, a divider, New Canvas and then, only with a current page,
// the rows that act on it. Those rows carry a copy of the current page, without which choose()
// would ignore them.
std::vector<CanvasPageMenuItem> canvasPageMenuItems(const std::vector<canvas::Page>& pages,
                                                    const std::optional<std::string>& currentPageId,
                                                    bool canCreateAdditionalPages) {
    using Kind = CanvasPageMenuItem::Kind;
    std::vector<CanvasPageMenuItem> items;
    for (const auto& page : pages) {
        // The id is tested before it is dereferenced; without a current id no row is checked.
        items.push_back({.kind = Kind::page,
                         .title = page.name,
                         .checked = currentPageId && page.id == *currentPageId,
                         .page = page});
    }
    items.push_back({.kind = Kind::divider});
    items.push_back(
        {.kind = Kind::newCanvas, .title = "New Canvas", .symbol = "plus", .enabled = canCreateAdditionalPages});
    const auto current = currentCanvasPage(pages, currentPageId);
    // Without a current page there is nothing to duplicate, delete, rename or move, so the menu
    // ends at New Canvas.
    if (!current) {
        return items;
    }
    // The move limits go by the page's own index field, not its place in the vector, so they rely
    // on indexes running from 0 to count - 1. With three pages, index 0 disables Move Up, index 2
    // fails 2 < 2 and disables Move Down, and index 1 leaves both enabled.
    const auto count = static_cast<std::int64_t>(pages.size());
    items.push_back(
        {.kind = Kind::duplicateCanvas, .title = "Duplicate Canvas", .symbol = "square.on.square", .page = current});
    // With a single page the row is still shown but disabled, so the last page cannot be deleted
    // from the menu.
    items.push_back({.kind = Kind::deleteCanvas,
                     .title = "Delete Canvas",
                     .symbol = "trash",
                     .enabled = pages.size() >= 2,
                     .destructive = true,
                     .page = current});
    items.push_back({.kind = Kind::renameCanvas, .title = "Rename Canvas\u2026", .symbol = "pencil", .page = current});
    items.push_back({.kind = Kind::divider});
    items.push_back({.kind = Kind::moveUp,
                     .title = "Move Up",
                     .symbol = "arrow.up",
                     .enabled = current->index != 0,
                     .page = current});
    items.push_back({.kind = Kind::moveDown,
                     .title = "Move Down",
                     .symbol = "arrow.down",
                     .enabled = current->index < count - 1,
                     .page = current});
    return items;
}

std::string canvasPageDeleteMessage(const canvas::Page& page) {
    return "Delete \u201c" + page.name + "\u201d? This action cannot be undone.";
}

// The three connections cover the values that label() and items() read, so one changed signal is
// enough to keep a view current. The reported values are ignored because both methods read the
// bindings anew.
CanvasPageMenuModel::CanvasPageMenuModel(CanvasActionHandler& handler) : handler_(handler) {
    pagesConnection_ = handler_.canvasPages().connectChanged([this](const auto&) { changed_.emit(); });
    currentConnection_ = handler_.currentCanvasPageId().connectChanged([this](const auto&) { changed_.emit(); });
    limitConnection_ = handler_.canCreateAdditionalCanvasPages().connectChanged([this](bool) { changed_.emit(); });
}

std::string CanvasPageMenuModel::label() const {
    return canvasPageMenuLabel(handler_.canvasPages().get(), handler_.currentCanvasPageId().get());
}

std::vector<CanvasPageMenuItem> CanvasPageMenuModel::items() const {
    return canvasPageMenuItems(handler_.canvasPages().get(), handler_.currentCanvasPageId().get(),
                               handler_.canCreateAdditionalCanvasPages().get());
}

void CanvasPageMenuModel::choose(const CanvasPageMenuItem& item) {
    using Kind = CanvasPageMenuItem::Kind;
    if (!item.enabled) {
        return;
    }
    // Rows that need no page are dealt with first; the page check between the two switches lets
    // the second one dereference item.page in every case.
    switch (item.kind) {
        case Kind::divider:
            return;
        case Kind::newCanvas:
            handler_.createCanvasPage();
            return;
        default:
            break;
    }
    if (!item.page) {
        return;
    }
    switch (item.kind) {
        case Kind::page:
            handler_.selectCanvasPage(*item.page);
            break;
        case Kind::duplicateCanvas:
            handler_.duplicateCanvasPage(*item.page);
            break;
        case Kind::deleteCanvas:
            // Nothing is deleted yet: the page is only stored, and the signal lets the view ask
            // for confirmation.
            pendingDelete_ = item.page;
            changed_.emit();
            break;
        case Kind::renameCanvas:
            pendingRename_ = item.page;
            changed_.emit();
            break;
        case Kind::moveUp:
            handler_.moveCanvasPageUp(*item.page);
            break;
        case Kind::moveDown:
            handler_.moveCanvasPageDown(*item.page);
            break;
        default:
            break;
    }
}

void CanvasPageMenuModel::cancelRename() {
    // Silent when nothing is pending, so a repeated cancel causes no refresh.
    if (pendingRename_) {
        pendingRename_.reset();
        changed_.emit();
    }
}

void CanvasPageMenuModel::saveRename(std::string_view typedName) {
    const auto name = submittableName(typedName);
    if (!pendingRename_ || !name) {
        return;
    }
    // The pending page is emptied before the handler runs. If the rename makes a binding fire, the
    // refresh it causes already finds nothing pending, while the local copy keeps the page for the
    // call.
    const canvas::Page page = *std::exchange(pendingRename_, std::nullopt);
    handler_.renameCanvasPage(page, *name);
    // Needed even if a binding has already reported the rename: clearing the pending page is a
    // change of its own.
    changed_.emit();
}

void CanvasPageMenuModel::confirmDelete() {
    if (!pendingDelete_) {
        return;
    }
    // Cleared before the call, as in saveRename(), so a second confirmation finds nothing pending
    // and cannot delete twice.
    const canvas::Page page = *std::exchange(pendingDelete_, std::nullopt);
    handler_.deleteCanvasPage(page);
    changed_.emit();
}

void CanvasPageMenuModel::cancelDelete() {
    if (pendingDelete_) {
        pendingDelete_.reset();
        changed_.emit();
    }
}

CanvasPageRenameSheet::CanvasPageRenameSheet(Gtk::Window* parent, const canvas::Page& page)
    : ToolbarSheet(parent, "Rename Canvas", "Save", 280) {
    name_.set_placeholder_text("Canvas name");
    prefill(name_, page.name);
    name_.set_size_request(280, -1);
    name_.set_activates_default(true);
    content().append(name_);
    // Connected after the prefill; the first state of Save comes from the refresh() at the end of
    // the constructor.
    name_.signal_changed().connect([this] { refresh(); });
    onPrimary = [this] {
        // The name is checked here too and not only through the button's state. With no onSave
        // set, Save does nothing.
        if (const auto name = submittableName(name_.get_text().raw()); name && onSave) {
            onSave(*name);
        }
    };
    refresh();
}

void CanvasPageRenameSheet::refresh() {
    setPrimaryEnabled(submittableName(name_.get_text().raw()).has_value());
}

CanvasPageToolbarMenu::CanvasPageToolbarMenu(CanvasActionHandler& handler)
    : ToolbarMenuButton(
          platform::ui::AppIcon{platform::ui::AppIcon::Case::canvas, platform::ui::IconAccessibility::label("Canvas")},
          accessibilityIdentifier, "Switch canvases"),
      model_(handler) {
    modelConnection_ = model_.changed().connect([this] { refresh(); });
    refresh();
}

CanvasPageToolbarMenu::~CanvasPageToolbarMenu() = default;

void CanvasPageToolbarMenu::refresh() {
    setLabelText(model_.label());
    std::vector<ToolbarMenuEntry> entries;
    for (const auto& item : model_.items()) {
        if (item.kind == CanvasPageMenuItem::Kind::divider) {
            entries.push_back({.kind = ToolbarMenuEntry::Kind::divider});
            continue;
        }
        // Each action keeps its own copy of the item, because the vector from items() is gone by
        // the time a row is chosen.
        entries.push_back({.title = item.title,
                           .symbol = item.symbol,
                           .enabled = item.enabled,
                           .checked = item.checked,
                           .destructive = item.destructive,
                           .action = [this, item] { model_.choose(item); }});
    }
    setEntries(std::move(entries));

    // Null when the root is not a Gtk::Window; a sheet opened then gets no parent.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    const auto& rename = model_.pendingRenamePage();
    // While a sheet is open, further refreshes leave it alone, so a change of the pages does not
    // discard a half-typed name.
    if (rename && !renameSheet_) {
        renameSheet_ = std::make_unique<CanvasPageRenameSheet>(window, *rename);
        renameSheet_->onCancel = [this] { model_.cancelRename(); };
        renameSheet_->onSave = [this](const std::string& name) { model_.saveRename(name); };
        renameSheet_->present();
    } else if (!rename && renameSheet_) {
        renameSheet_->set_visible(false);
        // The sheet may be in the middle of its own button's signal.
        Glib::signal_idle().connect_once([sheet = std::shared_ptr<CanvasPageRenameSheet>(std::move(renameSheet_))] {});
    }
    const auto& pendingDelete = model_.pendingDeletePage();
    if (pendingDelete && !deleteSheet_) {
        deleteSheet_ = std::make_unique<ToolbarSheet>(window, "Delete Canvas", "Delete", 280);
        auto* message = Gtk::make_managed<Gtk::Label>(canvasPageDeleteMessage(*pendingDelete));
        wrapInSheet(*message);
        deleteSheet_->content().append(*message);
        deleteSheet_->setDestructive(true);
        // Only its buttons end the confirmation.
        deleteSheet_->setDismissible(false);
        deleteSheet_->onCancel = [this] { model_.cancelDelete(); };
        deleteSheet_->onPrimary = [this] { model_.confirmDelete(); };
        deleteSheet_->present();
    } else if (!pendingDelete && deleteSheet_) {
        deleteSheet_->set_visible(false);
        // Destroyed late for the same reason as the rename sheet. The slot must be copyable, which
        // a captured unique_ptr would prevent, hence the shared_ptr.
        Glib::signal_idle().connect_once([sheet = std::shared_ptr<ToolbarSheet>(std::move(deleteSheet_))] {});
    }
}

}  // namespace tamsel::ui
