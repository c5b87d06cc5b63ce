#pragma once

// The collection menu with the state of its dialogs. The menu lists the workspace's collections and
// starts things; the two naming sheets, the archive confirmation and the error alert are shown by
// the presenter from one presentation state that the root view owns. Every change to the
// workspace goes through the handler's asynchronous collection requirements; a failure of any of
// them ends in one alert whose title names the operation and whose message is the error's
// description.

#include <gtkmm.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uuid.hpp"
#include "platform/weak_self.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_sheet.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::ui {

using CollectionInfo = workspace::Workspace::CollectionInfo;

class CollectionMenuPresentationState {
public:
    struct AlertInfo {
        platform::Uuid id;
        std::string title;
        std::string message;
        friend bool operator==(const AlertInfo&, const AlertInfo&) = default;
    };

    CollectionMenuPresentationState() = default;
    CollectionMenuPresentationState(const CollectionMenuPresentationState&) = delete;
    CollectionMenuPresentationState& operator=(const CollectionMenuPresentationState&) = delete;
    ~CollectionMenuPresentationState();

    const std::optional<CollectionInfo>& pendingRenameCollection() const noexcept { return pendingRename_; }
    const std::optional<CollectionInfo>& pendingDeleteCollection() const noexcept { return pendingDelete_; }
    const std::string& renameCollectionName() const noexcept { return renameName_; }
    const std::optional<std::string>& renameCollectionError() const noexcept { return renameError_; }
    bool isPresentingCreateCollectionSheet() const noexcept { return presentingCreate_; }
    const std::string& createCollectionName() const noexcept { return createName_; }
    const std::optional<std::string>& createCollectionError() const noexcept { return createError_; }
    const std::optional<AlertInfo>& errorAlertInfo() const noexcept { return alert_; }
    // While a create, rename or archive call runs: its sheet's confirming button is disabled, so
    // one sheet never sends the same call twice.
    bool isCommitting() const noexcept { return committing_; }

    // The text fields of the sheets, as typed.
    void setRenameCollectionName(std::string name);
    void setCreateCollectionName(std::string name);

    void beginRename(const CollectionInfo& collection);
    void cancelRename();
    void commitRename(const CollectionInfo& collection, CollectionActionHandler& handler);
    void beginCreate();
    void cancelCreate();
    void commitCreate(CollectionActionHandler& handler);
    void beginArchive(const CollectionInfo& collection);
    void cancelArchive();
    void commitArchive(CollectionActionHandler& handler);
    // Opens the collection; a failure raises the alert.
    void select(const CollectionInfo& collection, CollectionActionHandler& handler);
    // "OK" on the alert.
    void dismissAlert();
    // Raises the alert, as a failed call does; the root view's own failures show through it too.
    void fail(std::string title, std::string message);

    // After any field changed.
    sigc::signal<void()>& changed() noexcept { return changed_; }

private:
    // The completion of a call, safe to run after this state is gone.
    CollectionActionDone completion(std::string failureTitle, std::function<void()> afterwards);

    std::optional<CollectionInfo> pendingRename_;
    std::optional<CollectionInfo> pendingDelete_;
    std::string renameName_;
    std::optional<std::string> renameError_;
    bool presentingCreate_ = false;
    std::string createName_;
    std::optional<std::string> createError_;
    std::optional<AlertInfo> alert_;
    bool committing_ = false;
    sigc::signal<void()> changed_;
    platform::WeakSelf<CollectionMenuPresentationState> self_{this};
};

struct CollectionMenuItem {
    enum class Kind { collection, empty, divider, create, rename, archive };
    Kind kind = Kind::collection;
    std::string title;
    std::string symbol;
    std::string identifier;
    bool checked = false;
    bool destructive = false;
    std::optional<CollectionInfo> collection;
};

// A collection's row is named this followed by the collection's slug.
inline constexpr std::string_view kCollectionItemIdentifierPrefix = "toolbar.collectionMenu.collection.";

// The open collection: the first listed one with the active slug.
std::optional<CollectionInfo> currentCollection(const std::vector<CollectionInfo>& collections,
                                                const std::string& activeSlug);
// Its display name, or "Collection".
std::string collectionMenuLabel(const std::vector<CollectionInfo>& collections, const std::string& activeSlug);
std::vector<CollectionMenuItem> collectionMenuItems(const std::vector<CollectionInfo>& collections,
                                                    const std::string& activeSlug);
// "canvas-" + the workspace's slug of the trimmed name + ".tldr.json", or "canvas-<slug>.tldr.json"
// while the name is blank.
std::string collectionFileNamePreview(std::string_view typedName);
// Archive "<name>"?
std::string archiveConfirmationTitle(const std::string& collectionName);

// The sheet for naming a new collection or renaming one.
class CollectionNameSheet : public ToolbarSheet {
public:
    static constexpr std::string_view nameInputIdentifier = "toolbar.collectionMenu.nameInput";

    CollectionNameSheet(Gtk::Window* parent, const std::string& title, const std::string& primaryTitle,
                        const std::string& name);

    Gtk::Entry& nameField() noexcept { return name_; }
    Gtk::Label& preview() noexcept { return preview_; }
    void setErrorMessage(const std::optional<std::string>& message);
    // Enabled only with a non-blank name and no call running.
    void setBusy(bool busy);
    std::function<void(const std::string&)> onNameChanged;

private:
    void refresh();

    bool busy_ = false;
    Gtk::Entry name_;
    Gtk::Label preview_;
    Gtk::Label error_;
};

class ArchiveConfirmationSheet : public ToolbarSheet {
public:
    ArchiveConfirmationSheet(Gtk::Window* parent, const std::string& collectionName);
};

// Shows the sheets and the alert of the presentation state over the window.
class CollectionMenuPresenter {
public:
    CollectionMenuPresenter(Gtk::Window& window, CollectionMenuPresentationState& state,
                            CollectionActionHandler& handler);
    ~CollectionMenuPresenter();

    CollectionNameSheet* renameSheet() noexcept { return rename_.get(); }
    CollectionNameSheet* createSheet() noexcept { return create_.get(); }
    ArchiveConfirmationSheet* archiveSheet() noexcept { return archive_.get(); }
    ToolbarSheet* alert() noexcept { return alert_.get(); }

private:
    void refresh();

    Gtk::Window& window_;
    CollectionMenuPresentationState& state_;
    CollectionActionHandler& handler_;
    std::unique_ptr<CollectionNameSheet> rename_;
    std::unique_ptr<CollectionNameSheet> create_;
    std::unique_ptr<ArchiveConfirmationSheet> archive_;
    std::unique_ptr<ToolbarSheet> alert_;
    std::optional<platform::Uuid> alertId_;
    ScopedConnection stateConnection_;
};

class CollectionToolbarMenu : public ToolbarMenuButton {
public:
    static constexpr std::string_view accessibilityIdentifier = "toolbar.collectionMenu";

    CollectionToolbarMenu(CollectionActionHandler& handler, CollectionMenuPresentationState& state,
                          workspace::WorkspacePreferencesStore& preferences);

private:
    void refresh();

    CollectionActionHandler& handler_;
    CollectionMenuPresentationState& state_;
    workspace::WorkspacePreferencesStore& preferences_;
    ScopedConnection collectionsConnection_;
    ScopedConnection preferencesConnection_;
};

}  // namespace tamsel::ui
