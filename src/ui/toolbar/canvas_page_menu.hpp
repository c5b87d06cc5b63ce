#pragma once

// The menu of the open canvas's pages: switch, create, duplicate, rename, delete and reorder. It
// reads the pages through the handler's bindings on every change and calls the handler's page
// requirements directly; the only state of its own is the page waiting to be renamed and the page
// waiting for the delete confirmation, each a copy taken when its item was chosen.

#include <gtkmm.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/model/canvas_state_model.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_sheet.hpp"

namespace tamsel::ui {

struct CanvasPageMenuItem {
    enum class Kind { page, divider, newCanvas, duplicateCanvas, deleteCanvas, renameCanvas, moveUp, moveDown };
    Kind kind = Kind::page;
    std::string title;
    std::string symbol;
    bool enabled = true;
    bool checked = false;
    bool destructive = false;
    // The page a page row stands for.
    std::optional<canvas::Page> page;
};

// The first page whose id is the current one.
std::optional<canvas::Page> currentCanvasPage(const std::vector<canvas::Page>& pages,
                                              const std::optional<std::string>& currentPageId);
// The current page's name, or "------".
std::string canvasPageMenuLabel(const std::vector<canvas::Page>& pages,
                                const std::optional<std::string>& currentPageId);
std::vector<CanvasPageMenuItem> canvasPageMenuItems(const std::vector<canvas::Page>& pages,
                                                    const std::optional<std::string>& currentPageId,
                                                    bool canCreateAdditionalPages);
// "Delete “<name>”? This action cannot be undone."
std::string canvasPageDeleteMessage(const canvas::Page& page);

// The menu's state and actions, without widgets.
class CanvasPageMenuModel {
public:
    explicit CanvasPageMenuModel(CanvasActionHandler& handler);
    CanvasPageMenuModel(const CanvasPageMenuModel&) = delete;
    CanvasPageMenuModel& operator=(const CanvasPageMenuModel&) = delete;

    std::string label() const;
    std::vector<CanvasPageMenuItem> items() const;
    const std::optional<canvas::Page>& pendingRenamePage() const noexcept { return pendingRename_; }
    const std::optional<canvas::Page>& pendingDeletePage() const noexcept { return pendingDelete_; }

    // What choosing the item does; a disabled item does nothing.
    void choose(const CanvasPageMenuItem& item);
    void cancelRename();
    // Renames the pending page to the typed name without surrounding white space; a blank name
    // is refused and the sheet stays.
    void saveRename(std::string_view typedName);
    void confirmDelete();
    void cancelDelete();

    // After the pages, the current page, the create limit or a pending page changed.
    sigc::signal<void()>& changed() noexcept { return changed_; }

private:
    CanvasActionHandler& handler_;
    std::optional<canvas::Page> pendingRename_;
    std::optional<canvas::Page> pendingDelete_;
    sigc::signal<void()> changed_;
    ScopedConnection pagesConnection_;
    ScopedConnection currentConnection_;
    ScopedConnection limitConnection_;
};

// The rename sheet: "Rename Canvas", a name field holding the page's name, "Cancel" and "Save".
class CanvasPageRenameSheet : public ToolbarSheet {
public:
    CanvasPageRenameSheet(Gtk::Window* parent, const canvas::Page& page);

    Gtk::Entry& nameField() noexcept { return name_; }
    // Called with the trimmed name.
    std::function<void(const std::string&)> onSave;

private:
    void refresh();

    Gtk::Entry name_;
};

class CanvasPageToolbarMenu : public ToolbarMenuButton {
public:
    static constexpr std::string_view accessibilityIdentifier = "toolbar.canvasPageMenu";

    explicit CanvasPageToolbarMenu(CanvasActionHandler& handler);
    ~CanvasPageToolbarMenu() override;

    CanvasPageMenuModel& model() noexcept { return model_; }
    // The open rename sheet or delete confirmation, if any.
    CanvasPageRenameSheet* renameSheet() noexcept { return renameSheet_.get(); }
    ToolbarSheet* deleteConfirmation() noexcept { return deleteSheet_.get(); }

private:
    void refresh();

    CanvasPageMenuModel model_;
    std::unique_ptr<CanvasPageRenameSheet> renameSheet_;
    std::unique_ptr<ToolbarSheet> deleteSheet_;
    ScopedConnection modelConnection_;
};

}  // namespace tamsel::ui
