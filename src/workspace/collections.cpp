/*
 * Keeps a workspace's collection files and the preferences store's view of them in step. A refresh
 * reads the preferences on the calling thread, lists, seeds and sorts the folder in detached work,
 * then applies the outcome to the store in a guarded callback. The create, rename, archive, store
 * and validate entry points take the same path: they copy what they need into the work, run a
 * static function there and hand its result to the caller's callback. They leave the store's list
 * alone, so a change on disk shows there only after a refresh. Names are claimed by calls that
 * refuse to replace an existing file, and the checks made beforehand serve to pick a name or
 * report a clash early.
 */
#include "workspace/collections.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "platform/atomic_file.hpp"
#include "platform/atomic_file_leftovers.hpp"
#include "platform/background.hpp"
#include "platform/json.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "workspace/disk_utils.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;
using platform::Logger;

namespace {

// The function-local static is built on the first call, and the language makes that safe when a
// worker and the main thread get here together.
const Logger& logger() {
    static const Logger instance(Logger::defaultSubsystem(), "CollectionManager");
    return instance;
}

// Only the message survives the wrapping, not the error code. Code that has to tell EEXIST from
// other failures must look at the FileError before it is wrapped, as the create and rename
// functions do.
CollectionError wrap(CollectionError::Kind kind, const FileError& error) {
    return CollectionError{kind, error.message()};
}

// The same as a conversion for TAMSEL_TRY_OR.
auto wrapAs(CollectionError::Kind kind) {
    // Captures `kind` by value, so the returned conversion stays valid after this call has ended.
    return [kind](const FileError& error) { return wrap(kind, error); };
}

// Composes the text so that canonically equivalent spellings become the same bytes: "e" followed
// by U+0301 turns into the single U+00E9. Whenever that cannot be done the input comes back
// unchanged, so a caller always has something to compare.
std::string normalizedNFC(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Malformed UTF-8 is left as it is because ICU would put U+FFFD in place of the bad bytes, and
    // two different names could then compare as equal.
    if (U_FAILURE(status) || !platform::isValidUtf8(text)) {
        return text;
    }
    std::string result;
    nfc->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(result);
    return U_SUCCESS(status) ? result : text;
}

// Unicode scalar order of canonically equivalent forms (UTF-8 byte order is scalar order).
bool plainPrecedes(const std::string& a, const std::string& b) {
    return normalizedNFC(a) < normalizedNFC(b);
}

// Reads the modification date from disk, so call it only once the file is in its final place. The
// create, install and rename functions call it last for that reason.
CollectionInfo entryFor(std::string slug, const fs::path& url) {
    return CollectionInfo{std::move(slug), url, url.filename().string(), modificationDate(url), false, true, false};
}

bool isRecognizedFile(const CollectionInfo& info) {
    return info.isRecognizedCollection && !info.isDirectory;
}

// The slugs of the folder's collections, lower-cased, leaving out those of the slug `own` (the
// files of one collection, which the listing shows as one row). Names are told apart without
// regard to case: "Main" beside "main" would be two rows that read alike, and on a file system
// that ignores case they are one file.
std::set<std::string> takenSlugs(const Workspace& workspace, std::optional<std::string_view> own = std::nullopt) {
    // A folder that cannot be listed gives an empty set, which is the same answer as a folder
    // without collections. Callers therefore still need their own test of the target and a write
    // or move that refuses to replace.
    std::set<std::string> taken;
    const auto entries = listFolder(workspace.folderURL, false);
    if (!entries) {
        return taken;
    }
    for (const FolderEntry& entry : *entries) {
        const CollectionInfo info = workspace.classify(entry);
        // With no `own` given, the comparison with an empty optional is true for every slug, so
        // none is left out. The comparison with `own` is exact, while the stored slugs are
        // lower-cased; look-ups must lower-case their key too.
        if (isRecognizedFile(info) && info.slug != own) {
            taken.insert(platform::lowercased(info.slug));
        }
    }
    return taken;
}

// A temporary untouched this long belongs to a write that ended without finishing, not to one
// still going on.
constexpr std::chrono::hours kLeftoverTemporaryAge{1};

// The answer of work started for `manager`, while it lives; none for an empty `done`.
template <class Result>
std::function<void(Result)> whileManagerLives(const platform::WeakSelf<CollectionManager>& manager,
                                              std::function<void(Result)> done) {
    if (!done) return {};
    return manager.guard(std::move(done));
}

}  // namespace

// The kinds from `unreadable` on have a fixed text and ignore `detail`, which is why they are
// created with an empty one. With no default label, a compiler's switch warning can point out a
// new kind that has no text yet.
std::string CollectionError::message() const {
    switch (kind) {
        case Kind::createFailed:
            return "Failed to create collection: " + detail;
        case Kind::duplicateName:
            return "A collection named '" + detail + "' already exists.";
        case Kind::renameFailed:
            return "Failed to rename collection: " + detail;
        case Kind::deleteFailed:
            return "Failed to delete collection: " + detail;
        case Kind::storeUnloadableFailed:
            return "Failed to store unloadable collection: " + detail;
        case Kind::fileSystemError:
            return "File system error: " + detail;
        case Kind::unreadable:
            return "The collection file could not be read.";
        case Kind::invalidFormat:
            return "The file is not valid JSON.";
        case Kind::unsupportedDocument:
            return "This file is not a valid TLDraw collection.";
        case Kind::invalidName:
            return "Collection name must include at least one letter or number.";
        case Kind::collectionNotFound:
            return "The collection could not be found on disk.";
    }
    return {};
}

// The store is held by reference and must outlive the manager. Nothing is read from disk here; the
// first refresh does that.
CollectionManager::CollectionManager(Workspace workspace, WorkspacePreferencesStore& preferencesStore,
                                     fs::path walkthroughResources)
    : workspace_(std::move(workspace)),
      preferencesStore_(preferencesStore),
      walkthroughResources_(std::move(walkthroughResources)) {}

// `alive_` is declared last and so is destroyed first, before the members that a late result would
// touch.
CollectionManager::~CollectionManager() = default;

// Listing and ordering.

CollectionManager::Listing CollectionManager::listCollectionFiles(const Workspace& workspace) {
    // Builds the rows in three steps: classify each entry, fold canvas files that share a slug
    // into one row, then sort. An unreadable folder goes through the same steps with no entries,
    // so the flag is the only thing that tells it from an empty folder.
    Listing listing;
    auto entries = listFolder(workspace.folderURL, true);
    if (!entries) {
        logger().error(fmt::format("⚠️ Failed to enumerate collection files for workspace {}: {}",
                                   workspace.folderURL.filename().string(), entries.error().message()));
        listing.folderUnreadable = true;
        entries = std::vector<FolderEntry>{};
    }
    std::vector<CollectionInfo> keyed;
    // Maps a slug to an index into `keyed` rather than to a pointer, because `keyed` may move its
    // elements as it grows.
    std::unordered_map<std::string, std::size_t> keyedIndex;
    std::vector<CollectionInfo> others;
    for (const auto& entry : *entries) {
        CollectionInfo info = workspace.classify(entry);
        const bool canvasRow = !info.isDirectory && info.isRecognizedCollection &&
                               (entry.name == kLegacyCanvasFileName ||
                                (entry.name.starts_with("canvas-") && entry.name.ends_with(".json")));
        // Directories, unrecognized files and files with other names are passed on one by one,
        // even if two of them have the same slug.
        if (!canvasRow) {
            others.push_back(std::move(info));
            continue;
        }
        const auto found = keyedIndex.find(info.slug);
        if (found == keyedIndex.end()) {
            // The index is taken before the push, so it is the place the new element is about to
            // get. `info.slug` must also be read before `info` is moved from.
            keyedIndex.emplace(info.slug, keyed.size());
            keyed.push_back(std::move(info));
        } else {
            CollectionInfo& existing = keyed[found->second];
            // The function returns a reference to either `existing` itself or `info`. Copying it
            // into a temporary first means that the row is never assigned to itself.
            existing = CollectionInfo(preferredCollectionInfo(&existing, info));
        }
    }
    listing.entries = std::move(keyed);
    listing.entries.insert(listing.entries.end(), std::make_move_iterator(others.begin()),
                           std::make_move_iterator(others.end()));
    // Guarantees at least one recognized row. The added entry need not have a file behind it, so
    // code that needs a real file has to check, as makeRefreshResult does.
    if (std::none_of(listing.entries.begin(), listing.entries.end(), isRecognizedFile)) {
        listing.entries.push_back(workspace.syntheticMainEntry());
    }
    std::stable_sort(listing.entries.begin(), listing.entries.end(), listingOrderPrecedes);
    return listing;
}

// Returns a reference to one of its two arguments, so the result lives no longer than they do. A
// current-format candidate replaces a legacy row whatever the dates say; otherwise dates decide,
// and a dated file beats an undated one.
const CollectionInfo& CollectionManager::preferredCollectionInfo(const CollectionInfo* existing,
                                                                 const CollectionInfo& candidate) {
    if (existing == nullptr) {
        return candidate;
    }
    if (existing->isLegacyFormat && !candidate.isLegacyFormat) {
        return candidate;
    }
    if (existing->lastModified && candidate.lastModified) {
        // Equal dates keep the existing row, so of two such files the one listed first stays.
        return *candidate.lastModified > *existing->lastModified ? candidate : *existing;
    }
    if (candidate.lastModified) {
        return candidate;
    }
    return *existing;
}

// Compares by one key after another: "main" first, dated before undated, newer before older, then
// slug, then file name. Each step returns only if the two differ in that key, which keeps this a
// strict weak ordering as the sort requires.
bool CollectionManager::listingOrderPrecedes(const CollectionInfo& a, const CollectionInfo& b) {
    const bool aMain = a.slug == "main";
    const bool bMain = b.slug == "main";
    if (aMain != bMain) {
        return aMain;
    }
    if (a.lastModified.has_value() != b.lastModified.has_value()) {
        return a.lastModified.has_value();
    }
    // Testing `a` alone is enough: the step above has returned if only one of them has a date, so
    // `b` has one whenever `a` does.
    if (a.lastModified && *a.lastModified != *b.lastModified) {
        return *a.lastModified > *b.lastModified;
    }
    if (a.slug != b.slug) {
        return plainPrecedes(a.slug, b.slug);
    }
    // Equal elements must not precede each other; returning here also saves normalizing both
    // names.
    if (a.filename == b.filename) {
        return false;
    }
    return plainPrecedes(a.filename, b.filename);
}

// The user's order wins over everything else. With the order ["b", "a"] and the files a, b and a
// brand-new c, the result is b, a, c, however recent c is. Files outside the order follow by date
// and then by name in the user's locale.
bool CollectionManager::collectionOrderPrecedes(const CollectionInfo& a, const CollectionInfo& b,
                                                const std::vector<std::string>& collectionOrder) {
    const auto position = [&](const std::string& slug) -> std::optional<std::size_t> {
        const auto found = std::find(collectionOrder.begin(), collectionOrder.end(), slug);
        if (found == collectionOrder.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - collectionOrder.begin());
    };
    const auto aPosition = position(a.slug);
    const auto bPosition = position(b.slug);
    if (aPosition && bPosition) {
        // Two entries with the same slug have the same position and neither precedes the other, so
        // the stable sort keeps them as they came.
        return *aPosition < *bPosition;
    }
    if (aPosition || bPosition) {
        return aPosition.has_value();
    }
    if (a.lastModified.has_value() != b.lastModified.has_value()) {
        return a.lastModified.has_value();
    }
    if (a.lastModified && *a.lastModified != *b.lastModified) {
        return *a.lastModified > *b.lastModified;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    // Without a collator the names are still put in a fixed order, by their lower-cased bytes.
    if (U_FAILURE(status)) {
        return platform::lowercased(a.filename) < platform::lowercased(b.filename);
    }
    // Folded first: the POSIX locale's tailoring would otherwise put every capital before "a".
    collator->setStrength(icu::Collator::SECONDARY);
    const auto folded = [](const std::string& text) { return icu::UnicodeString::fromUTF8(text).foldCase(); };
    // At secondary strength accents count but case does not. Names that differ only in case are
    // therefore ties, left in listing order by the stable sort.
    return collator->compare(folded(a.filename), folded(b.filename), status) == UCOL_LESS;
}

// Refresh.

std::optional<CollectionManager::RefreshResult> CollectionManager::makeRefreshResult(
    const Workspace& workspace, const fs::path& walkthroughResources, const std::string& activeSlug,
    const std::vector<std::string>& collectionOrder, bool normalizeLegacyBackups) {
    if (normalizeLegacyBackups) {
        WorkspaceDiskUtils::normalizeBackupNames(workspace);
    }
    const Listing listing = listCollectionFiles(workspace);
    if (listing.folderUnreadable) {
        // Seeding or switching now could overwrite the user's walkthrough or lose the active
        // collection over a passing failure; the next refresh will see the folder again.
        return std::nullopt;
    }
    // Drops directories, unrecognized files and rows without a file on disk. The placeholder row
    // of an empty folder goes here too, which is what lets the seeding below start.
    std::vector<CollectionInfo> retained;
    for (const auto& entry : listing.entries) {
        if (isRecognizedFile(entry) && existsAt(entry.url)) {
            retained.push_back(entry);
        }
    }

    std::optional<std::string> fallback;
    if (retained.empty()) {
        // The two seeds are independent: a failure of one is logged and the other is still tried,
        // so a missing walkthrough resource leaves the user with an empty "main".
        if (auto main = createEmptyCollectionFile("main", workspace)) {
            retained.push_back(std::move(*main));
        } else {
            logger().error(fmt::format("⚠️ Failed to create default collection: {}", main.error().message()));
        }
        if (auto walkthrough = installWalkthrough(workspace, walkthroughResources)) {
            retained.push_back(std::move(*walkthrough));
            // Set whatever the active slug is, so a freshly seeded workspace opens on the
            // walkthrough even if the preferences name "main".
            fallback = "walkthrough";
        } else {
            logger().error(
                fmt::format("⚠️ Failed to create walkthrough collection: {}", walkthrough.error().message()));
        }
        if (retained.empty()) {
            logger().error("🚨 CRITICAL: Failed to create any collections on first launch!");
        }
    }

    const bool activeRetained =
        std::any_of(retained.begin(), retained.end(), [&](const CollectionInfo& e) { return e.slug == activeSlug; });
    // Only an active collection that has gone needs a substitute. If it is still there, `fallback`
    // stays empty and the caller leaves the active slug alone.
    if (!activeRetained && !fallback) {
        const auto main =
            std::find_if(retained.begin(), retained.end(), [](const CollectionInfo& e) { return e.slug == "main"; });
        if (main != retained.end()) {
            fallback = main->slug;
        } else if (!retained.empty()) {
            // `retained` is still in listing order at this point, so with no "main" its front is
            // the most recently modified collection, provided that any has a date.
            fallback = retained.front().slug;
        }
    }

    RefreshResult result;
    result.fallbackSlug = std::move(fallback);
    // A copy, sorted separately, because `retained` is in listing order and this one follows the
    // user's order.
    result.sorted = retained;
    std::stable_sort(result.sorted.begin(), result.sorted.end(), [&](const CollectionInfo& a, const CollectionInfo& b) {
        return collectionOrderPrecedes(a, b, collectionOrder);
    });
    // Appends the new slugs first and then removes those without a file, so the survivors keep
    // their relative order. With the order [b, x, a] and the files b, a and c, it grows to [b, x,
    // a, c] and ends as [b, a, c].
    std::vector<std::string> order = collectionOrder;
    for (const auto& entry : result.sorted) {
        if (std::find(order.begin(), order.end(), entry.slug) == order.end()) {
            order.push_back(entry.slug);
        }
    }
    std::erase_if(order, [&](const std::string& slug) {
        return std::none_of(result.sorted.begin(), result.sorted.end(),
                            [&](const CollectionInfo& e) { return e.slug == slug; });
    });
    result.updatedOrder = std::move(order);
    return result;
}

// Copies the preferences into a value of its own, so the detached work never reads the store while
// it may be changing.
CollectionManager::RefreshInputs CollectionManager::readRefreshInputs() {
    bool normalize;
    {
        // The flag is tested and set under one lock, so only one call on this manager ever gets
        // true. That call's refresh does the once-only tidying.
        std::lock_guard lock(didNormalizeLegacyBackupsLock_);
        normalize = !didNormalizeLegacyBackups_;
        didNormalizeLegacyBackups_ = true;
    }
    const auto& preferences = preferencesStore_.preferences().get();
    return RefreshInputs{preferences.activeCollectionSlug, preferences.collectionOrder, normalize};
}

void CollectionManager::refreshCollections(std::function<void()> done) {
    // Must happen before the work starts: the preferences are read on the calling thread and not
    // from inside the lambda.
    RefreshInputs inputs = readRefreshInputs();
    // Captures copies and not `this`, so the work can run to its end even if the manager is
    // destroyed meanwhile.
    std::function<std::optional<RefreshResult>()> work = [workspace = workspace_, resources = walkthroughResources_,
                                                          inputs = std::move(inputs)] {
        (void)workspace.createSubfolders();
        // The first refresh opens the workspace: what writes cut short by an earlier run left in it
        // and its job folders goes then.
        if (inputs.normalizeLegacyBackups) {
            (void)platform::removeLeftoverTemporaries(workspace.folderURL, kLeftoverTemporaryAge);
        }
        return makeRefreshResult(workspace, resources, inputs.activeSlug, inputs.collectionOrder,
                                 inputs.normalizeLegacyBackups);
    };
    platform::runDetached<std::optional<RefreshResult>>(
        std::move(work), alive_.guard([this, done = std::move(done)](std::optional<RefreshResult> result) {
            // An empty result means that the folder could not be listed; the store then keeps its
            // state, but `done` is still called.
            if (result) {
                if (result->fallbackSlug) {
                    // Applied before the list and the order, so the active slug already names a
                    // collection of the new list when that list is set.
                    preferencesStore_.setActiveCollectionSlug(*result->fallbackSlug);
                }
                preferencesStore_.availableCollections().set(std::move(result->sorted));
                preferencesStore_.setCollectionOrder(std::move(result->updatedOrder));
            }
            if (done) {
                done();
            }
        }));
}

// Files.

std::expected<CollectionInfo, CollectionError> CollectionManager::createEmptyCollectionFile(
    std::string_view name, const Workspace& workspace) {
    // Tries the base name and then adds numbers from 2 up. With the base "notes" and the slugs
    // "notes" and "Notes-2" in the folder, n = 1 and n = 2 are taken and the file becomes
    // "canvas-notes-3.tldr.json".
    const std::string base = Workspace::slug(name);
    TAMSEL_TRY_OR(createFolders(workspace.folderURL), wrapAs(CollectionError::Kind::createFailed));
    const std::set<std::string> taken = takenSlugs(workspace);
    for (int n = 1;; ++n) {
        const std::string slug = n == 1 ? base : fmt::format("{}-{}", base, n);
        const fs::path target = workspace.folderURL / fmt::format("canvas-{}.tldr.json", slug);
        // Both tests are needed: the set knows slugs that differ in case or come from files named
        // otherwise, while the path test also sees a directory or anything else that bears the
        // target name.
        if (existsAt(target) || taken.contains(platform::lowercased(slug))) {
            continue;
        }
        auto written = writeNewFile(target, kEmptyCollectionMarker);
        if (!written && written.error().code == EEXIST) {
            continue;  // taken between the test and the write: try the next number
        }
        // Any error other than EEXIST ends the loop, since a full disk or a missing permission
        // would fail for the next number as well.
        if (!written) {
            return std::unexpected(wrap(CollectionError::Kind::createFailed, written.error()));
        }
        return entryFor(slug, target);
    }
}

// Writes the document first and the assets after it, so an existing walkthrough ends the call with
// createFailed before any asset is copied.
std::expected<CollectionInfo, CollectionError> CollectionManager::installWalkthrough(
    const Workspace& workspace, const fs::path& walkthroughResources) {
    const fs::path resource = walkthroughResources / "WalkthroughCanvas.json";
    if (!existsAt(resource)) {
        return std::unexpected(CollectionError{CollectionError::Kind::createFailed, "Walkthrough bundle not found"});
    }
    const auto text = TAMSEL_TRY_OR(platform::readFile(resource), wrapAs(CollectionError::Kind::createFailed));
    const fs::path target = workspace.folderURL / "canvas-walkthrough.tldr.json";
    TAMSEL_TRY_OR(createFolders(target.parent_path()), wrapAs(CollectionError::Kind::createFailed));
    // Never over a walkthrough the user already has: it may hold their own work by now.
    TAMSEL_TRY_OR(writeNewFile(target, text), wrapAs(CollectionError::Kind::createFailed));
    // Assets are best effort: this reports nothing back, and the walkthrough counts as installed
    // even if some of them are missing.
    copyWalkthroughAssets(workspace.assetsFolder(), walkthroughResources);
    return entryFor("walkthrough", target);
}

void CollectionManager::copyWalkthroughAssets(const fs::path& assetsFolder, const fs::path& walkthroughResources) {
    (void)createFolders(assetsFolder);
    const fs::path source = walkthroughResources / "WalkthroughAssets";
    if (!existsAt(source)) {
        return;
    }
    // A source folder that cannot be listed is treated like an absent one.
    auto entries = listFolder(source, false);
    if (!entries) {
        return;
    }
    for (const auto& entry : *entries) {
        // Takes only plain files whose name starts with "asset_"; other files and subfolders of
        // the resource stay behind.
        if (!entry.name.starts_with("asset_") || entry.isDirectory) {
            continue;
        }
        const fs::path target = assetsFolder / entry.name;
        // An asset already in the workspace is kept, so calling this again only fills the gaps.
        if (!existsAt(target)) {
            (void)copyWithoutReplacing(entry.path, target);
        }
    }
}

// Gives the file the current name pattern whatever it was called before, so renaming a legacy file
// to its own slug still moves it.
std::expected<CollectionInfo, CollectionError> CollectionManager::renameCollectionFile(const CollectionInfo& collection,
                                                                                       std::string_view newName) {
    const std::string newSlug = Workspace::slug(newName);
    if (!isRecognizedFile(collection)) {
        return std::unexpected(CollectionError{CollectionError::Kind::collectionNotFound, {}});
    }
    const std::string newFile = fmt::format("canvas-{}.tldr.json", newSlug);
    const fs::path target = collection.url.parent_path() / newFile;
    // If the name does not change there is nothing to move, and the call succeeds with a freshly
    // read entry.
    if (target != collection.url) {
        // The folder comes from the file's own path, so the clash test looks where the file really
        // is.
        const Workspace folder{collection.url.parent_path()};
        if (existsAt(target) || takenSlugs(folder, collection.slug).contains(platform::lowercased(newSlug))) {
            return std::unexpected(CollectionError{CollectionError::Kind::duplicateName, newFile});
        }
        if (auto moved = moveWithoutReplacing(collection.url, target); !moved) {
            // The name was taken after the test above; the caller gets the same answer as if the
            // test had seen it.
            if (moved.error().code == EEXIST) {
                return std::unexpected(CollectionError{CollectionError::Kind::duplicateName, newFile});
            }
            return std::unexpected(wrap(CollectionError::Kind::renameFailed, moved.error()));
        }
    }
    return entryFor(newSlug, target);
}

std::expected<void, CollectionError> CollectionManager::archiveCollectionFile(const CollectionInfo& collection,
                                                                              const Workspace& workspace) {
    // Directories and unrecognized files are refused here, before anything is moved.
    if (!isRecognizedFile(collection)) {
        return std::unexpected(CollectionError{CollectionError::Kind::collectionNotFound, {}});
    }
    TAMSEL_TRY_OR(WorkspaceDiskUtils::moveToArchives(collection, workspace),
                  wrapAs(CollectionError::Kind::deleteFailed));
    return {};
}

// Checks from cheap to costly: readable, UTF-8, the empty marker, JSON, then the document's shape.
// Each failure has its own kind, so the order decides which message a file with several faults
// gets.
std::expected<void, CollectionError> CollectionManager::validateCollectionFileNow(const fs::path& file) {
    const auto bytes = platform::readFile(file);
    if (!bytes) {
        return std::unexpected(CollectionError{CollectionError::Kind::unreadable, {}});
    }
    // Bytes that are not UTF-8 cannot be JSON, so they cannot be a collection the canvas could load.
    if (!platform::isValidUtf8(*bytes)) {
        return std::unexpected(CollectionError{CollectionError::Kind::invalidFormat, {}});
    }
    // The canvas's load drops a byte-order mark before anything reads the text; so does the check.
    const std::string_view text = platform::withoutByteOrderMark(*bytes);
    // The marker has to match byte for byte apart from the whitespace around it. The same object
    // with a space after its colon is parsed as JSON instead and, having no "store", ends as
    // unsupportedDocument.
    if (platform::trimmedWhitespace(text) == kEmptyCollectionMarker) {
        return {};
    }
    const auto document = platform::parseJson(text);
    // The top level must be an object: "[]" is well-formed JSON but still gives invalidFormat.
    if (!document || !document->is_object()) {
        return std::unexpected(CollectionError{CollectionError::Kind::invalidFormat, {}});
    }
    const auto store = document->find("store");
    // The end test must come first, because the iterator may not be dereferenced there. "schema"
    // only has to be present; its value is not looked at.
    if (store == document->end() || !store->is_object() || !document->contains("schema")) {
        return std::unexpected(CollectionError{CollectionError::Kind::unsupportedDocument, {}});
    }
    return {};
}

// Asynchronous entry points.

void CollectionManager::createCollection(std::string name,
                                         std::function<void(std::expected<CollectionInfo, CollectionError>)> done) {
    platform::runDetached<std::expected<CollectionInfo, CollectionError>>(
        [workspace = workspace_, name = std::move(name)] {
            (void)workspace.createSubfolders();
            // The outcome of creating the subfolders is ignored above; a problem that matters for
            // this file comes back as the error of this call.
            return createEmptyCollectionFile(name, workspace);
        },
        whileManagerLives(alive_, std::move(done)));
}

void CollectionManager::renameCollection(CollectionInfo collection, std::string newName,
                                         std::function<void(std::expected<CollectionInfo, CollectionError>)> done) {
    // The entry and the new name are moved into the work, so the caller's objects need not outlive
    // this call.
    platform::runDetached<std::expected<CollectionInfo, CollectionError>>(
        [workspace = workspace_, collection = std::move(collection), newName = std::move(newName)] {
            (void)workspace.createSubfolders();
            return renameCollectionFile(collection, newName);
        },
        whileManagerLives(alive_, std::move(done)));
}

void CollectionManager::archiveCollection(CollectionInfo collection,
                                          std::function<void(std::expected<void, CollectionError>)> done) {
    platform::runDetached<std::expected<void, CollectionError>>(
        [workspace = workspace_, collection = std::move(collection)] {
            (void)workspace.createSubfolders();
            // Hands over the workspace as well, since the archive belongs to it and not to the
            // collection's own path.
            return archiveCollectionFile(collection, workspace);
        },
        whileManagerLives(alive_, std::move(done)));
}

void CollectionManager::storeUnloadableCollection(
    CollectionInfo collection, std::function<void(std::expected<std::filesystem::path, FileError>)> done) {
    // Passes the FileError on without wrapping it, so that `done` can still read its code.
    platform::runDetached<std::expected<std::filesystem::path, FileError>>(
        [workspace = workspace_, collection = std::move(collection)] {
            return WorkspaceDiskUtils::moveToUnloadable(collection, workspace);
        },
        whileManagerLives(alive_, std::move(done)));
}

void CollectionManager::validateCollectionFile(fs::path file,
                                               std::function<void(std::expected<void, CollectionError>)> done) {
    // Needs only the path, so it also works for a file outside the workspace.
    platform::runDetached<std::expected<void, CollectionError>>(
        [file = std::move(file)] { return validateCollectionFileNow(file); },
        whileManagerLives(alive_, std::move(done)));
}

}  // namespace tamsel::workspace
