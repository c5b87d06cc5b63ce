/*
 * Keeps the state of the collection dialogs, turns it into sheets, and fills the toolbar's
 * collection menu. A menu row either opens a collection through the handler or sets something
 * pending in the presentation state; the state signals the change, and the presenter then builds,
 * updates or closes its sheets to match. Sheet input travels back the same way, through the state
 * and never from one widget to another. Each commit marks the state busy, signals, calls the
 * handler, and lets the shared completion clear the busy mark, close the sheet and raise an alert
 * on failure. The menu itself is rebuilt from the preferences store, not from the presentation
 * state.
 */
#include "ui/toolbar/collection_menu.hpp"

#include "platform/unicode.hpp"

namespace tamsel::ui {

// The body runs before the members are destroyed, so the guarded callbacks, which capture a plain
// pointer to this state, are ended while everything they touch still exists.
CollectionMenuPresentationState::~CollectionMenuPresentationState() {
    self_.end();
}

void CollectionMenuPresentationState::setRenameCollectionName(std::string name) {
    // An unchanged name sends no signal. A changed one makes the presenter refresh, which passes
    // only the error and the busy flag back to the sheet, not the text, so typing does not loop.
    if (name != renameName_) {
        renameName_ = std::move(name);
        changed_.emit();
    }
}

void CollectionMenuPresentationState::setCreateCollectionName(std::string name) {
    if (name != createName_) {
        createName_ = std::move(name);
        changed_.emit();
    }
}

void CollectionMenuPresentationState::beginRename(const CollectionInfo& collection) {
    // The field is filled before the sheet appears.
    renameName_ = collection.displayName();
    renameError_.reset();
    // The pending value is what makes the presenter build the sheet, and the sheet reads the name
    // only once, while it is built. Signalling before the name was set would show a stale one.
    pendingRename_ = collection;
    changed_.emit();
}

void CollectionMenuPresentationState::cancelRename() {
    // Emptying the pending value closes the sheet at the next refresh. A call that is already
    // running is not stopped, and the busy flag stays set until its completion runs.
    pendingRename_.reset();
    renameName_.clear();
    renameError_.reset();
    changed_.emit();
}

// Builds the callback shared by the rename, create and archive commits. On success and failure
// alike it ends the busy state and runs the caller's cleanup; a failure also leaves an alert, so
// the sheet closes and the alert takes its place.
CollectionActionDone CollectionMenuPresentationState::completion(std::string failureTitle,
                                                                 std::function<void()> afterwards) {
    return self_.guard([this, failureTitle = std::move(failureTitle),
                        afterwards = std::move(afterwards)](std::expected<void, records::ErrorValue> result) {
        committing_ = false;
        if (!result) {
            // The fresh random id lets the presenter tell two failures with the same title and
            // message apart.
            alert_ = AlertInfo{platform::Uuid::random(), failureTitle, result.error().description};
        }
        // The cleanup runs before the signal, so the presenter sees the closed sheet, the cleared
        // flag and the alert in a single refresh.
        if (afterwards) {
            afterwards();
        }
        changed_.emit();
    });
}

void CollectionMenuPresentationState::commitRename(const CollectionInfo& collection, CollectionActionHandler& handler) {
    const auto name = submittableName(renameName_);
    // This check holds even if the button's disabled state lags behind: a second press during a
    // call, or a name that cannot be submitted, does nothing and signals nothing.
    if (committing_ || !name) {
        return;
    }
    // Set and signalled before the handler is called. A handler that finished at once would
    // otherwise have its completion clear the flag first, and this line would then leave it set
    // for good.
    committing_ = true;
    changed_.emit();
    handler.renameCollection(collection, *name, completion("Unable to Rename Collection", [this] {
                                 pendingRename_.reset();
                                 renameName_.clear();
                                 renameError_.reset();
                             }));
}

void CollectionMenuPresentationState::beginCreate() {
    // The name is not cleared here, because cancelling and completing both clear it; the sheet
    // therefore starts with an empty field.
    presentingCreate_ = true;
    changed_.emit();
}

void CollectionMenuPresentationState::cancelCreate() {
    presentingCreate_ = false;
    createName_.clear();
    createError_.reset();
    changed_.emit();
}

void CollectionMenuPresentationState::commitCreate(CollectionActionHandler& handler) {
    const auto name = submittableName(createName_);
    if (committing_ || !name) {
        return;
    }
    // As with renaming, the flag goes up before the call so that the completion is the last to
    // write it.
    committing_ = true;
    changed_.emit();
    handler.createCollection(*name, completion("Unable to Create Collection", [this] {
        presentingCreate_ = false;
        createName_.clear();
        createError_.reset();
    }));
}

void CollectionMenuPresentationState::beginArchive(const CollectionInfo& collection) {
    // Only asks for confirmation; nothing reaches the handler until commitArchive. What the user
    // sees as archiving is the handler's deleteCollection.
    pendingDelete_ = collection;
    changed_.emit();
}

void CollectionMenuPresentationState::cancelArchive() {
    pendingDelete_.reset();
    changed_.emit();
}

void CollectionMenuPresentationState::commitArchive(CollectionActionHandler& handler) {
    if (committing_ || !pendingDelete_) {
        return;
    }
    // A copy, because the completion resets the pending value. If it ran inside the handler's
    // call, a reference into that optional would be left dangling.
    const CollectionInfo collection = *pendingDelete_;
    committing_ = true;
    changed_.emit();
    handler.deleteCollection(collection,
                             completion("Unable to Archive Collection", [this] { pendingDelete_.reset(); }));
}

// Does not touch the busy flag, so opening a collection disables no sheet. Success changes nothing
// here, since the menu's label and check mark follow the preferences store.
void CollectionMenuPresentationState::select(const CollectionInfo& collection, CollectionActionHandler& handler) {
    handler.selectCollection(collection, self_.guard([this](std::expected<void, records::ErrorValue> result) {
        if (!result) fail("Unable to Open Collection", result.error().description);
    }));
}

void CollectionMenuPresentationState::fail(std::string title, std::string message) {
    // Replaces an alert that is still showing; the new id makes the presenter swap the sheets.
    alert_ = AlertInfo{platform::Uuid::random(), std::move(title), std::move(message)};
    changed_.emit();
}

void CollectionMenuPresentationState::dismissAlert() {
    if (alert_) {
        alert_.reset();
        changed_.emit();
    }
}

// Returns a copy, so the result stays valid when the list changes. An empty list or an unknown
// slug gives nothing.
std::optional<CollectionInfo> currentCollection(const std::vector<CollectionInfo>& collections,
                                                const std::string& activeSlug) {
    for (const auto& collection : collections) {
        if (collection.slug == activeSlug) {
            return collection;
        }
    }
    return std::nullopt;
}

std::string collectionMenuLabel(const std::vector<CollectionInfo>& collections, const std::string& activeSlug) {
    const auto current = currentCollection(collections, activeSlug);
    return current ? current->displayName() : std::string("Collection");
}

// Lists the collections, then a divider, then the commands. Two collections with one of them
// active give six rows: two collections, divider, create, rename, archive. An empty list gives
// three: the notice, divider and create.
std::vector<CollectionMenuItem> collectionMenuItems(const std::vector<CollectionInfo>& collections,
                                                    const std::string& activeSlug) {
    using Kind = CollectionMenuItem::Kind;
    std::vector<CollectionMenuItem> items;
    for (const auto& collection : collections) {
        items.push_back({.kind = Kind::collection,
                         .title = collection.displayName(),
                         .identifier = std::string(kCollectionItemIdentifierPrefix) + collection.slug,
                         .checked = collection.slug == activeSlug,
                         .collection = collection});
    }
    if (collections.empty()) {
        items.push_back({.kind = Kind::empty, .title = "No collections available"});
    }
    items.push_back({.kind = Kind::divider});
    items.push_back({.kind = Kind::create,
                     .title = "New Collection",
                     .symbol = "plus",
                     .identifier = "toolbar.collectionMenu.create"});
    // Renaming and archiving act on the open collection only, so both rows are left out when the
    // active slug matches nothing. Each row carries its own copy of the collection.
    if (const auto current = currentCollection(collections, activeSlug)) {
        items.push_back({.kind = Kind::rename,
                         .title = "Rename Collection\u2026",
                         .symbol = "square.and.pencil",
                         .identifier = "toolbar.collectionMenu.rename",
                         .collection = current});
        items.push_back({.kind = Kind::archive,
                         .title = "Archive Collection",
                         .symbol = "trash",
                         .identifier = "toolbar.collectionMenu.archive",
                         .destructive = true,
                         .collection = current});
    }
    return items;
}

std::string collectionFileNamePreview(std::string_view typedName) {
    // A view into the caller's text, valid only during this call. Blank input such as two spaces
    // becomes empty here and yields the literal placeholder name.
    const std::string_view trimmed = platform::trimmedWhitespace(typedName);
    if (trimmed.empty()) {
        return "canvas-<slug>.tldr.json";
    }
    return "canvas-" + workspace::Workspace::slug(trimmed) + ".tldr.json";
}

std::string archiveConfirmationTitle(const std::string& collectionName) {
    return "Archive \"" + collectionName + "\"?";
}

CollectionNameSheet::CollectionNameSheet(Gtk::Window* parent, const std::string& title, const std::string& primaryTitle,
                                         const std::string& name)
    : ToolbarSheet(parent, title, primaryTitle, 320) {
    name_.set_placeholder_text("Collection name");
    // Filled before the change signal is connected, so the starting name is not reported as
    // typing. That is why the constructor ends with a refresh of its own, which sets the preview
    // and the button.
    prefill(name_, name);
    identifyControl(name_, nameInputIdentifier);
    // Return presses the primary button, which the sheet's default is.
    name_.set_activates_default(true);
    preview_.add_css_class("dim-label");
    preview_.add_css_class("caption");
    wrapInSheet(preview_);
    error_.add_css_class("caption");
    error_.add_css_class("error");
    wrapInSheet(error_);
    error_.set_visible(false);
    content().append(name_);
    content().append(preview_);
    content().append(error_);
    name_.signal_changed().connect([this] {
        refresh();
        if (onNameChanged) {
            onNameChanged(name_.get_text().raw());
        }
    });
    refresh();
}

void CollectionNameSheet::setErrorMessage(const std::optional<std::string>& message) {
    error_.set_text(message.value_or(""));
    // An empty message counts as no error, and the hidden label takes up no room in the sheet.
    error_.set_visible(message && !message->empty());
}

void CollectionNameSheet::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

void CollectionNameSheet::refresh() {
    const std::string typed = name_.get_text().raw();
    preview_.set_text("Resulting filename: " + collectionFileNamePreview(typed));
    // The button depends on both the busy flag and the text, so typing and setBusy both come
    // through here; neither can enable it against the other.
    setPrimaryEnabled(!busy_ && submittableName(typed).has_value());
}

ArchiveConfirmationSheet::ArchiveConfirmationSheet(Gtk::Window* parent, const std::string& collectionName)
    : ToolbarSheet(parent, archiveConfirmationTitle(collectionName), "Archive", 320) {
    auto* message =
        Gtk::make_managed<Gtk::Label>("The collection will be moved into archives so it can be restored later.");
    wrapInSheet(*message);
    message->add_css_class("dim-label");
    content().append(*message);
    setDestructive(true);
}

namespace {

// Closes a sheet that may be inside one of its own signals.
template <class Sheet>
void closeLater(std::unique_ptr<Sheet>& sheet) {
    // Does nothing without a sheet, so the presenter can call it on every refresh in which nothing
    // is pending.
    if (!sheet) {
        return;
    }
    sheet->set_visible(false);
    // Moving the sheet out empties the presenter's pointer at once, so a new sheet can be built
    // straight away. The old one lives until the idle callback is discarded, after the running
    // signal has returned. The pointer is shared because the callback must be copyable, which a
    // captured unique pointer would prevent.
    Glib::signal_idle().connect_once([owned = std::shared_ptr<Sheet>(std::move(sheet))] {});
}

}  // namespace

CollectionMenuPresenter::CollectionMenuPresenter(Gtk::Window& window, CollectionMenuPresentationState& state,
                                                 CollectionActionHandler& handler)
    : window_(window), state_(state), handler_(handler) {
    stateConnection_ = state_.changed().connect([this] { refresh(); });
    // The state may already hold something pending, for which no further signal would come.
    refresh();
}

CollectionMenuPresenter::~CollectionMenuPresenter() = default;

// Brings the sheets in line with the state and may run any number of times. Something pending
// without a sheet builds one, a sheet with nothing pending is closed, and a sheet that stays only
// gets its error and busy state updated.
void CollectionMenuPresenter::refresh() {
    const auto& rename = state_.pendingRenameCollection();
    if (rename && !rename_) {
        // Copied for the button's callback, which must not refer to the pending value: the
        // completion resets that while the callback may still be running.
        const CollectionInfo collection = *rename;
        rename_ =
            std::make_unique<CollectionNameSheet>(&window_, "Rename Collection", "Save", state_.renameCollectionName());
        rename_->onNameChanged = [this](const std::string& name) { state_.setRenameCollectionName(name); };
        rename_->onCancel = [this] { state_.cancelRename(); };
        rename_->onPrimary = [this, collection] { state_.commitRename(collection, handler_); };
        rename_->present();
    } else if (!rename) {
        closeLater(rename_);
    }
    if (rename_) {
        rename_->setErrorMessage(state_.renameCollectionError());
        rename_->setBusy(state_.isCommitting());
    }

    if (state_.isPresentingCreateCollectionSheet() && !create_) {
        create_ =
            std::make_unique<CollectionNameSheet>(&window_, "New Collection", "Create", state_.createCollectionName());
        create_->onNameChanged = [this](const std::string& name) { state_.setCreateCollectionName(name); };
        create_->onCancel = [this] { state_.cancelCreate(); };
        create_->onPrimary = [this] { state_.commitCreate(handler_); };
        create_->present();
    } else if (!state_.isPresentingCreateCollectionSheet()) {
        closeLater(create_);
    }
    if (create_) {
        create_->setErrorMessage(state_.createCollectionError());
        create_->setBusy(state_.isCommitting());
    }

    const auto& pendingDelete = state_.pendingDeleteCollection();
    if (pendingDelete && !archive_) {
        archive_ = std::make_unique<ArchiveConfirmationSheet>(&window_, pendingDelete->displayName());
        archive_->onCancel = [this] { state_.cancelArchive(); };
        archive_->onPrimary = [this] { state_.commitArchive(handler_); };
        archive_->present();
    } else if (!pendingDelete) {
        closeLater(archive_);
    }
    if (archive_) {
        // This sheet has no text to check, so the busy flag alone decides.
        archive_->setPrimaryEnabled(!state_.isCommitting());
    }

    // A new alert, even with the same texts, replaces the one shown.
    const auto& info = state_.errorAlertInfo();
    const std::optional<platform::Uuid> id = info ? std::optional(info->id) : std::nullopt;
    // If alert A is showing and B is raised, the ids differ, A is closed and B is built below. On
    // dismissal the id becomes empty, A is closed and nothing follows.
    if (id != alertId_) {
        closeLater(alert_);
        alertId_ = id;
    }
    if (info && !alert_) {
        alert_ = std::make_unique<ToolbarSheet>(&window_, info->title, "OK", 280);
        auto* message = Gtk::make_managed<Gtk::Label>(info->message);
        wrapInSheet(*message);
        alert_->content().append(*message);
        alert_->hideCancel();
        // Both callbacks clear the alert in the state; the sheet then closes through the refresh
        // this causes.
        alert_->onCancel = [this] { state_.dismissAlert(); };
        alert_->onPrimary = [this] { state_.dismissAlert(); };
        alert_->present();
    }
}

CollectionToolbarMenu::CollectionToolbarMenu(CollectionActionHandler& handler, CollectionMenuPresentationState& state,
                                             workspace::WorkspacePreferencesStore& preferences)
    : ToolbarMenuButton(platform::ui::AppIcon{platform::ui::AppIcon::Case::collection,
                                              platform::ui::IconAccessibility::label("Collection")},
                        accessibilityIdentifier, "Select a collection"),
      handler_(handler),
      state_(state),
      preferences_(preferences) {
    // The list and the active slug come from two separate observables, and a change in either can
    // alter the label, the check mark and the commands.
    collectionsConnection_ = preferences_.availableCollections().changed().connect([this](const auto&) { refresh(); });
    preferencesConnection_ = preferences_.preferences().changed().connect([this](const auto&) { refresh(); });
    refresh();
}

void CollectionToolbarMenu::refresh() {
    const auto& collections = preferences_.availableCollections().get();
    const std::string& activeSlug = preferences_.preferences().get().activeCollectionSlug;
    setLabelText(collectionMenuLabel(collections, activeSlug));
    std::vector<ToolbarMenuEntry> entries;
    for (const auto& item : collectionMenuItems(collections, activeSlug)) {
        using Kind = CollectionMenuItem::Kind;
        // The kind is left at its default for rows that can be chosen; only the divider and the
        // notice override it, and those two get no action.
        ToolbarMenuEntry entry{.title = item.title,
                               .symbol = item.symbol,
                               .identifier = item.identifier,
                               .checked = item.checked,
                               .destructive = item.destructive};
        switch (item.kind) {
            case Kind::divider:
                entry.kind = ToolbarMenuEntry::Kind::divider;
                break;
            case Kind::empty:
                entry.kind = ToolbarMenuEntry::Kind::text;
                break;
            case Kind::collection:
                // The action captures a copy because the item list is gone once this method
                // returns. The collection can be dereferenced here, as in the rename and archive
                // cases, because collectionMenuItems fills it for these three kinds.
                entry.action = [this, collection = *item.collection] { state_.select(collection, handler_); };
                break;
            case Kind::create:
                entry.action = [this] { state_.beginCreate(); };
                break;
            case Kind::rename:
                entry.action = [this, collection = *item.collection] { state_.beginRename(collection); };
                break;
            case Kind::archive:
                entry.action = [this, collection = *item.collection] { state_.beginArchive(collection); };
                break;
        }
        entries.push_back(std::move(entry));
    }
    setEntries(std::move(entries));
}

}  // namespace tamsel::ui
