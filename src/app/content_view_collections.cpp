// The collection requirements of the root view's actions: each leaves the open collection only
// after its canvas is on disk, and resets the canvas state before another collection shows.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/content_view_actions.hpp"
#include "platform/uuid.hpp"
#include "ui/toolbar/collection_menu.hpp"

namespace tamsel::app {

namespace {

// The code is the enumerator's number, so reordering the kinds of CollectionError changes the
// codes reported here.
records::ErrorValue errorValue(const workspace::CollectionError& error) {
    return {.description = error.message(), .domain = "CollectionError", .code = static_cast<std::int64_t>(error.kind)};
}

}  // namespace

// Calls then with an empty result both after a successful save and when nothing may be written, so
// a caller cannot tell the two apart. An error means that the canvas is not on disk, and the
// callers here stop on it before they change collection, file or canvas state.
void ContentViewActions::saveBeforeLeaving(std::function<void(Result)> then) {
    canvas::CanvasStateModel& canvas = state();
    // While a load runs, or after one failed, the page holds an empty or partial document: writing
    // it would replace the user's file, and there is nothing of theirs on the page to keep. A
    // collection another process holds is that one's to save.
    if (canvas.isLoadingSnapshot.get() || canvas.loadSnapshotFailed.get() ||
        fields_.coordinator.saveSession().isHeldElsewhere()) {
        // Runs before this function returns, unlike an answer that waits for a save, so callers
        // must have everything ready when they call.
        then({});
        return;
    }
    fields_.coordinator.saveSession().saveCanvasSnapshot(true, alive_.guard([this, then = std::move(then)](bool saved) {
        if (saved) {
            then({});
            return;
        }
        logger_.error("The canvas could not be saved before leaving its collection");
        then(std::unexpected(records::ErrorValue{
            .description = std::string(kSaveBeforeLeavingFailed), .domain = "ContentView", .code = 1}));
    }));
}

// Raises the leaving flag at once and returns a wrapped done that lowers it. Every path of an
// action that took the wrapper has to call it, failures included, or the flag stays up.
ui::CollectionActionDone ContentViewActions::leaving(ui::CollectionActionDone done) {
    state().isLeavingCollection.set(true);
    // Ended only after what comes next (the other collection's load) has started, so that nothing
    // waiting for the leave goes onto the document that goes.
    return [this, done = std::move(done)](Result result) {
        done(result);
        state().isLeavingCollection.set(false);
    };
}

// Writes only the preference. A caller that moves to another collection resets the canvas state
// first; a rename does not, because the canvas stays the same.
void ContentViewActions::activate(const std::string& slug) {
    fields_.preferencesStore.setActiveCollectionSlug(slug);
}

void ContentViewActions::selectCollection(const workspace::CollectionInfo& collection, ui::CollectionActionDone done) {
    // Choosing the open collection again ends here, before leaving() raises the flag, so nothing
    // is saved, reset or reloaded.
    if (collection.slug == fields_.preferencesStore.preferences().get().activeCollectionSlug) {
        done({});
        return;
    }
    done = leaving(std::move(done));
    // The target is checked before the open canvas is saved, so a file that fails the check ends
    // the switch with the open collection still active and its canvas state not reset.
    fields_.collectionManager.validateCollectionFile(
        collection.url, alive_.guard([this, collection, done](std::expected<void, workspace::CollectionError> checked) {
            if (!checked) {
                done(std::unexpected(errorValue(checked.error())));
                return;
            }
            saveBeforeLeaving([this, collection, done](Result saved) {
                if (!saved) {
                    done(saved);
                    return;
                }
                // Reset comes before the new slug is set, so whatever reacts to the slug does not
                // find the old collection's canvas state.
                resetCanvasState(state());
                activate(collection.slug);
                done({});
            });
        }));
}

void ContentViewActions::createCollection(const std::string& name, ui::CollectionActionDone done) {
    done = leaving(std::move(done));
    // Saving comes before creating, so a failed save leaves no new collection behind.
    saveBeforeLeaving([this, name, done](Result saved) {
        if (!saved) {
            done(saved);
            return;
        }
        fields_.collectionManager.createCollection(
            name,
            alive_.guard([this, done](std::expected<workspace::CollectionInfo, workspace::CollectionError> created) {
                if (!created) {
                    done(std::unexpected(errorValue(created.error())));
                    return;
                }
                resetCanvasState(state());
                activate(created->slug);
                // The wrapped done waits for the refreshed list, so the leaving flag stays up
                // until the new collection has been activated and the list read again.
                fields_.collectionManager.refreshCollections(alive_.guard([done] { done({}); }));
            }));
    });
}

void ContentViewActions::renameCollection(const workspace::CollectionInfo& collection, const std::string& name,
                                          ui::CollectionActionDone done) {
    // Decided once, before the asynchronous steps, so that the leaving flag, the save and the
    // final activation all follow the same answer.
    const bool wasActive = collection.slug == fields_.preferencesStore.preferences().get().activeCollectionSlug;
    if (wasActive) done = leaving(std::move(done));
    auto rename = [this, collection, name, wasActive, done] {
        fields_.collectionManager.renameCollection(
            collection, name,
            alive_.guard(
                [this, wasActive, done](std::expected<workspace::CollectionInfo, workspace::CollectionError> renamed) {
                    if (!renamed) {
                        done(std::unexpected(errorValue(renamed.error())));
                        return;
                    }
                    // The page keeps showing the same canvas; only its file's name moved.
                    if (wasActive) activate(renamed->slug);
                    fields_.collectionManager.refreshCollections(alive_.guard([done] { done({}); }));
                }));
    };
    if (!wasActive) {
        // The canvas on the page belongs to another collection, so this rename needs no save and
        // raises no leaving flag.
        rename();
        return;
    }
    // The canvas is written while the collection still has its old name; the rename starts only
    // once that save has ended, so the two do not overlap.
    saveBeforeLeaving([rename, done](Result saved) {
        if (!saved) {
            done(saved);
            return;
        }
        rename();
    });
}

void ContentViewActions::deleteCollection(const workspace::CollectionInfo& collection, ui::CollectionActionDone done) {
    const bool wasActive = collection.slug == fields_.preferencesStore.preferences().get().activeCollectionSlug;
    if (wasActive) done = leaving(std::move(done));
    // Deleting means archiving: the collection goes to archiveCollection, and an error there ends
    // the action before any other collection becomes active.
    auto archive = [this, collection, wasActive, done] {
        fields_.collectionManager.archiveCollection(
            collection, alive_.guard([this, wasActive, done](std::expected<void, workspace::CollectionError> archived) {
                if (!archived) {
                    done(std::unexpected(errorValue(archived.error())));
                    return;
                }
                // The successor is picked only after the refresh, from the renewed list. If the
                // active collection is deleted and the list then starts with A, A becomes active;
                // deleting an inactive one leaves the active slug alone.
                fields_.collectionManager.refreshCollections(alive_.guard([this, wasActive, done] {
                    const auto& remaining = fields_.preferencesStore.availableCollections().get();
                    // With none left, the refresh has already decided what is active.
                    if (wasActive && !remaining.empty()) {
                        resetCanvasState(state());
                        activate(remaining.front().slug);
                    }
                    done({});
                }));
            }));
    };
    if (!wasActive) {
        archive();
        return;
    }
    // Even a canvas about to be archived is saved first, so the archive gets its latest state, and
    // a failed save stops the archiving.
    saveBeforeLeaving([archive, done](Result saved) {
        if (!saved) {
            done(saved);
            return;
        }
        archive();
    });
}

// Goes without saveBeforeLeaving, since the file is to be put away as it is on disk. The active
// slug and the failure flags stay as they are; leaving the failure is the separate step in
// dismissLoadFailure.
void ContentViewActions::storeUnloadableCollection(std::function<void(StoreUnloadableResult)> done) {
    const std::optional<workspace::CollectionInfo> collection =
        ui::currentCollection(fields_.preferencesStore.availableCollections().get(),
                              fields_.preferencesStore.preferences().get().activeCollectionSlug);
    // The active slug may match no listed collection; then there is no file to move, and the
    // answer carries no message.
    if (!collection) {
        done({StoreUnloadableResult::Kind::notListed, {}});
        return;
    }
    fields_.collectionManager.storeUnloadableCollection(
        *collection, alive_.guard([this, done](std::expected<std::filesystem::path, workspace::FileError> stored) {
            if (stored) {
                logger_.info("The collection that failed to load is stored at " + stored->string());
                done({StoreUnloadableResult::Kind::stored, {}});
                return;
            }
            // Wrapped only for its message, which goes to the log and the caller. The choice below
            // still reads the original error, because the wrapper does not carry its code.
            const workspace::CollectionError error{workspace::CollectionError::Kind::storeUnloadableFailed,
                                                   stored.error().message()};
            logger_.error(error.message());
            // ENOENT, meaning no such file, becomes noLongerExists, on which the alert changes to
            // its not-found text; any other code, such as EACCES, becomes failed and leads to an
            // error message.
            done({stored.error().code == ENOENT ? StoreUnloadableResult::Kind::noLongerExists
                                                : StoreUnloadableResult::Kind::failed,
                  error.message()});
        }));
}

void ContentViewActions::dismissLoadFailure() {
    // Taken before the refresh, which may itself make another collection active; the comparison
    // below needs the old value.
    const std::string slug = fields_.preferencesStore.preferences().get().activeCollectionSlug;
    canvas::CanvasStateModel& canvas = state();
    canvas.isLoadingSnapshot.set(false);
    canvas.loadSnapshotFailed.set(false);
    fields_.collectionManager.refreshCollections(alive_.guard([this, slug] {
        // A refresh that made another collection active has started its session already.
        if (fields_.preferencesStore.preferences().get().activeCollectionSlug != slug) return;
        // The slug has not changed, so setting it again would announce nothing new; a fresh random
        // id marks the new session instead.
        fields_.preferencesStore.canvasSessionId().set(platform::Uuid::random());
    }));
}

}  // namespace tamsel::app
