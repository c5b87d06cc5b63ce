/*
 * Checks how the files of a workspace folder become the list of collections, and how collections
 * are seeded, created, renamed, archived and validated. The fixture sets up a temporary workspace
 * and a walkthrough bundle; start() builds the preferences store and the CollectionManager on
 * them, and refresh() scans the folder and updates the store. Tests then compare the files on disk
 * with the list, the order and the active slug in the store. Calls through the manager need
 * start() first, and its results arrive by callback, so the helpers run the main thread until they
 * are there. Static functions are called directly.
 */
#include "workspace/collections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using tamsel::testing::TempDir;

constexpr const char* kWalkthroughText = R"({"schema":{"schemaVersion":2},"store":{"page:1":{}}})";
// New empty collections must hold exactly these bytes. The Validation test shows how strict the
// match is: a line break after the marker passes, a blank inside it does not.
constexpr const char* kMarker = R"({"kivoDenEmptyCollection":true})";

// Keeps order and repeats, so a test can check sorting and find a slug that is listed twice.
std::vector<std::string> slugsOf(const std::vector<CollectionInfo>& entries) {
    std::vector<std::string> slugs;
    for (const auto& entry : entries) {
        slugs.push_back(entry.slug);
    }
    return slugs;
}

// Sets the time explicitly, so that tests of newest-first rules do not depend on how quickly the
// files were written or how finely the file system counts time.
void setAge(const fs::path& file, std::chrono::seconds age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// The order of the members matters: folder and resources are built from dir, and workspace from
// folder. The manager comes after the store it is built from, so it is destroyed first.
struct Collections : ::testing::Test {
    TempDir dir;
    fs::path folder = dir / "ws";
    fs::path resources = dir / "resources" / "WalkthroughCanvas";
    Workspace workspace{folder};
    // Both stay empty until start(), which lets a test put files and preferences in the folder
    // before either object exists.
    std::optional<WorkspacePreferencesStore> store;
    std::optional<CollectionManager> manager;

    void SetUp() override {
        MainThread::initialize();
        fs::create_directories(folder);
        dir.writeFile("resources/WalkthroughCanvas/WalkthroughCanvas.json", kWalkthroughText);
        dir.writeFile("resources/WalkthroughCanvas/WalkthroughAssets/asset_one.png", "one");
        dir.writeFile("resources/WalkthroughCanvas/WalkthroughAssets/asset_two.png", "two");
        // Lies among the pictures to show that seeding picks out assets and does not copy the
        // whole folder.
        dir.writeFile("resources/WalkthroughCanvas/WalkthroughAssets/readme.txt", "not an asset");
    }
    // Given preferences are saved before the store is built, so the store finds them on disk as
    // after an earlier run. Without them the test begins like a first launch. If saving fails,
    // ASSERT_TRUE leaves just this function, and the store and manager stay empty.
    void start(std::optional<WorkspacePreferences> preferences = std::nullopt) {
        if (preferences) {
            ASSERT_TRUE(preferences->save(workspace, std::nullopt));
        }
        store.emplace(workspace, std::nullopt);
        manager.emplace(workspace, *store, resources);
    }
    // The scan reports its end through the callback. The main thread has to be run until then;
    // comparing the store earlier could show the state before the scan.
    void refresh() {
        bool done = false;
        manager->refreshCollections([&] { done = true; });
        ASSERT_TRUE(MainThread::runUntil([&] { return done; }));
    }
    // Turns a callback into a return value. Result cannot be deduced from the call, so each caller
    // names it. EXPECT_TRUE is used because ASSERT_TRUE works only in functions that return void.
    template <class Result, class Call>
    Result await(Call call) {
        // The optional doubles as the sign that the callback has run, since an error is also a
        // Result.
        std::optional<Result> result;
        call([&](Result r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(MainThread::runUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }
    // The name is relative to the workspace folder and may contain subfolders. The age counts back
    // from now, so a file of 10s is newer than one of 100s.
    fs::path file(const std::string& name, const std::string& content = "{}", std::chrono::seconds age = 0s) {
        const auto path = dir.writeFile(fs::path("ws") / name, content);
        setAge(path, age);
        return path;
    }
    // What the last scan found, in contrast to order(), which is what the preferences keep. The
    // two can differ, as the test with repeated slugs shows.
    std::vector<std::string> listed() { return slugsOf(store->availableCollections().get()); }
    std::string active() { return store->preferences().get().activeCollectionSlug; }
    std::vector<std::string> order() { return store->preferences().get().collectionOrder; }
};

TEST_F(Collections, FirstLaunchSeedsMainAndTheWalkthrough) {
    // Has the same name as a picture in the bundle, so seeding must add asset_one.png but leave
    // this one as it is.
    dir.writeFile("ws/assets/asset_two.png", "the user's own");
    start();
    refresh();
    EXPECT_EQ(dir.readFile("ws/canvas-main.tldr.json"), kMarker);
    EXPECT_EQ(dir.readFile("ws/canvas-walkthrough.tldr.json"), kWalkthroughText);
    EXPECT_EQ(dir.readFile("ws/assets/asset_one.png"), "one");
    EXPECT_EQ(dir.readFile("ws/assets/asset_two.png"), "the user's own");
    EXPECT_FALSE(fs::exists(folder / "assets" / "readme.txt"));
    EXPECT_EQ(active(), "walkthrough");
    const auto slugs = listed();
    // Compared as sets because the order of the two new files is left open; the next check just
    // asks that the stored order agrees with the list.
    EXPECT_EQ((std::set<std::string>{slugs.begin(), slugs.end()}), (std::set<std::string>{"main", "walkthrough"}));
    EXPECT_EQ(order(), listed());
    // Loads the preferences from disk again, which shows that the choice was saved and not merely
    // held in memory.
    EXPECT_EQ(WorkspacePreferences::load(workspace, std::nullopt).activeCollectionSlug, "walkthrough");
}

TEST_F(Collections, OpeningTheWorkspaceRemovesWhatInterruptedWritesLeftInItAndItsJobFolders) {
    // Two hours old, so it counts as left behind. The file named current below has the same kind
    // of name but was written just now, and it must stay: the age tells the two apart.
    const fs::path canvasLeftover = file(".canvas-main.tldr.json.tmp-00112233445566ff", "{", 2h);
    const fs::path jobLeftover = file("interactions/RUCK_1/outputs/.manifest.json.tmp-0123456789abcdef", "{", 2h);
    // A write going on now.
    const fs::path current = file(".canvas-ideas.tldr.json.tmp-fedcba9876543210", "{");
    start();
    refresh();
    EXPECT_FALSE(fs::exists(canvasLeftover));
    EXPECT_FALSE(fs::exists(jobLeftover));
    EXPECT_TRUE(fs::exists(current));
    // The folder itself stays, although the leftover was the one file the test put in it.
    EXPECT_TRUE(fs::exists(folder / "interactions" / "RUCK_1" / "outputs"));
}

TEST_F(Collections, MissingWalkthroughStillSeedsMain) {
    // Without the bundle the walkthrough cannot be made. That is logged as an error, and the
    // refresh still finishes with main as the active collection.
    fs::remove_all(resources);
    start();
    LogCapture log;
    refresh();
    EXPECT_EQ(listed(), (std::vector<std::string>{"main"}));
    EXPECT_EQ(active(), "main");
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "⚠️ Failed to create walkthrough collection: Failed to create collection: "
                             "Walkthrough bundle not found"));
}

TEST_F(Collections, AnUnreadableWorkspaceChangesNothing) {
    file("canvas-ideas.tldr.json");
    file("canvas-walkthrough.tldr.json", "the user's walkthrough");
    start(WorkspacePreferences{"ideas", {"ideas", "walkthrough"}});
    refresh();
    // A copy, taken so that the list after the failed scan can be compared with it entry by entry.
    const auto listedBefore = store->availableCollections().get();
    ASSERT_EQ(listedBefore.size(), 2u);

    // The folder goes away (an unmounted drive) and a file sits where it was.
    fs::rename(folder, dir / "ws-away");
    // With a plain file at this path the folder can be neither listed nor created again. A refresh
    // that took the failure for an empty folder would drop the stored order and try to seed new
    // collections.
    dir.writeFile("ws", "not a folder");
    int notifications = 0;
    // Connected after the first refresh, so it counts what the failed one announces.
    store->availableCollections().changed().connect([&](const auto&) { ++notifications; });
    LogCapture log;
    refresh();
    EXPECT_TRUE(log.contains(LogLevel::error, "⚠️ Failed to enumerate collection files for workspace ws: "));
    EXPECT_EQ(active(), "ideas");
    EXPECT_EQ(order(), (std::vector<std::string>{"ideas", "walkthrough"}));
    EXPECT_EQ(store->availableCollections().get(), listedBefore);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(dir.readFile("ws"), "not a folder");
    EXPECT_EQ(dir.readFile("ws-away/canvas-walkthrough.tldr.json"), "the user's walkthrough");
}

TEST_F(Collections, SeedingNeverOverwritesAnExistingWalkthrough) {
    file("canvas-walkthrough.tldr.json", "the user's walkthrough");
    // Called directly on the workspace, without a store or manager. The existing file makes it
    // fail, and the user's text must still be there afterwards.
    const auto result = CollectionManager::installWalkthrough(workspace, resources);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CollectionError::Kind::createFailed);
    EXPECT_EQ(dir.readFile("ws/canvas-walkthrough.tldr.json"), "the user's walkthrough");
}

TEST_F(Collections, LegacySingleFileIsListedAsUntitledAndBecomesActive) {
    // The name has no part for a slug, so the collection is listed as untitled. Its presence is
    // also enough to keep main from being seeded.
    file("canvas.tldr.json");
    start();
    refresh();
    EXPECT_EQ(listed(), (std::vector<std::string>{"untitled"}));
    EXPECT_EQ(active(), "untitled");
    EXPECT_FALSE(fs::exists(folder / "canvas-main.tldr.json"));
}

TEST_F(Collections, VanishedActiveCollectionFallsBackToMainElseTheNewest) {
    file("canvas-main.tldr.json", "{}", 100s);
    file("canvas-recent.tldr.json", "{}", 10s);
    // The active slug "ideas" has no file. Main is chosen although the file of "recent" is newer,
    // 10s against 100s.
    start(WorkspacePreferences{"ideas", {}});
    refresh();
    EXPECT_EQ(active(), "main");

    // Now the active main has vanished as well, and the newest file decides: recent at 10s before
    // older at 50s.
    fs::remove(folder / "canvas-main.tldr.json");
    file("canvas-older.tldr.json", "{}", 50s);
    refresh();
    EXPECT_EQ(active(), "recent");
}

TEST_F(Collections, StoredOrderSortsAndIsKeptInStepWithTheFolder) {
    file("canvas-a.tldr.json", "{}", 30s);
    file("canvas-b.tldr.json", "{}", 20s);
    file("canvas-c.tldr.json", "{}", 10s);
    // The stored order is b, x, a. The x has no file and is dropped, and c, which the order lacks,
    // goes to the end: b, a, c. That c is the newest file does not move it forward.
    start(WorkspacePreferences{"a", {"b", "x", "a"}});
    refresh();
    EXPECT_EQ(listed(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(active(), "a");
}

TEST_F(Collections, RepeatedSlugsInTheStoredOrderStay) {
    file("canvas-a.tldr.json");
    start(WorkspacePreferences{"a", {"a", "a"}});
    refresh();
    EXPECT_EQ(listed(), (std::vector<std::string>{"a"}));
    // The list has one entry for the one file, but the repeat in the stored order is neither
    // removed nor taken for a change.
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "a"}));
}

TEST_F(Collections, ASecondRefreshWithoutChangesNotifiesNobody) {
    file("canvas-a.tldr.json");
    file("canvas-b.tldr.json");
    start(WorkspacePreferences{"a", {}});
    refresh();
    // Counting starts after the first refresh, which may well announce changes. The second finds
    // the same files, so it must announce nothing and keep the session id.
    int notifications = 0;
    store->availableCollections().changed().connect([&](const auto&) { ++notifications; });
    store->preferences().changed().connect([&](const auto&) { ++notifications; });
    const auto session = store->canvasSessionId().get();
    refresh();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(store->canvasSessionId().get(), session);
}

TEST_F(Collections, FoldersAndOtherFilesAreNeverRetained) {
    // A folder with the name of a collection file: the name alone is not enough to be listed.
    fs::create_directories(folder / "canvas-y.tldr.json");
    file("notes.txt");
    file("canvas-z.tldr.json");
    start(WorkspacePreferences{"z", {}});
    refresh();
    EXPECT_EQ(listed(), (std::vector<std::string>{"z"}));
}

TEST_F(Collections, ListingMergesOnlyTheCanvasForms) {
    // The current form listed after an older legacy one wins; otherwise the newer file wins.
    file("canvas-x.json", "{}", 10s);
    file("canvas-x.tldr.json", "{}", 100s);
    file("x.tldr.json", "{}", 5s);
    file("canvas-q.tldr", "{}", 5s);
    file("canvas-canvas-q.tldr.json", "{}", 5s);
    auto listing = CollectionManager::listCollectionFiles(workspace);
    // Both have the slug "canvas-q", but "canvas-q.tldr" is not one of the canvas forms that merge.
    EXPECT_EQ(std::count_if(listing.entries.begin(), listing.entries.end(),
                            [](const CollectionInfo& e) { return e.slug == "canvas-q"; }),
              2);
    // Removed so that the checks below see just the files with the slug "x".
    std::erase_if(listing.entries, [](const CollectionInfo& e) { return e.slug == "canvas-q"; });
    ASSERT_FALSE(listing.folderUnreadable);
    std::vector<std::string> names;
    for (const auto& entry : listing.entries) {
        names.push_back(entry.filename);
    }
    std::sort(names.begin(), names.end());
    // Three files have the slug "x", and the two that start with "canvas-" merge into one. Which
    // of them wins depends on the order in which the folder is read, and that order is not fixed,
    // so names[0] is left unchecked.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "x.tldr.json");
    EXPECT_EQ(slugsOf(listing.entries), (std::vector<std::string>{"x", "x"}));

    // Small second counts stand for dates, since just their order matters here. nullopt means that
    // the date is unknown.
    const auto info = [](const char* name, bool legacy, std::optional<int> date) {
        return CollectionInfo{
            "x",    name, name, date ? std::optional<Date>(Date(std::chrono::seconds(*date))) : std::nullopt,
            legacy, true, false};
    };
    struct Case {
        CollectionInfo existing, candidate;
        const char* winner;
    };
    // The rule depends on which entry came first. A current form that comes after a legacy one
    // wins even with date 1 against 100, while in the reverse order the newer date wins and "old"
    // replaces "new". On equal dates, or with none on either side, the existing entry stays, and a
    // known date beats an unknown one.
    const Case cases[] = {
        {info("old", true, 100), info("new", false, 1), "new"},
        {info("new", false, 1), info("old", true, 100), "old"},
        {info("new", false, 100), info("old", true, 1), "new"},
        {info("a", false, 5), info("b", false, 5), "a"},
        {info("a", false, std::nullopt), info("b", false, 5), "b"},
        {info("a", false, 5), info("b", false, std::nullopt), "a"},
        {info("a", false, std::nullopt), info("b", false, std::nullopt), "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollectionManager::preferredCollectionInfo(&c.existing, c.candidate).filename, c.winner)
            << c.existing.filename << " vs " << c.candidate.filename;
    }
    // With no existing entry the candidate is taken, even as a legacy file without a date.
    EXPECT_EQ(CollectionManager::preferredCollectionInfo(nullptr, info("c", true, std::nullopt)).filename, "c");
}

TEST_F(Collections, ListingAndCollectionOrder) {
    const auto info = [](const char* slug, const char* name, std::optional<int> date) {
        return CollectionInfo{
            slug,  name, name, date ? std::optional<Date>(Date(std::chrono::seconds(*date))) : std::nullopt,
            false, true, false};
    };
    std::vector<CollectionInfo> entries = {
        info("b", "canvas-b.tldr.json", std::nullopt),
        info("a", "canvas-a.tldr.json", std::nullopt),
        info("old", "canvas-old.tldr.json", 1),
        info("new", "canvas-new.tldr.json", 9),
        info("main", "canvas-main.tldr.json", std::nullopt),
    };
    // Main comes first although it has no date, then the newest first, 9 before 1. The undated
    // ones follow by name: b was put in before a, so it is the comparison and not the stable sort
    // that swaps them.
    std::stable_sort(entries.begin(), entries.end(), CollectionManager::listingOrderPrecedes);
    EXPECT_EQ(slugsOf(entries), (std::vector<std::string>{"main", "new", "old", "a", "b"}));

    std::vector<CollectionInfo> unlisted = {info("B", "canvas-B.tldr.json", 5), info("a", "canvas-a.tldr.json", 5),
                                            info("n", "canvas-n.tldr.json", std::nullopt),
                                            info("o", "canvas-o.tldr.json", 1)};
    // The stored order goes first, so "o" leads despite its old date. Of the rest, a and B share
    // the date 5 and sort without regard to case, as a plain byte comparison would put B first.
    // The undated n is last.
    std::stable_sort(unlisted.begin(), unlisted.end(), [](const auto& a, const auto& b) {
        return CollectionManager::collectionOrderPrecedes(a, b, {"o"});
    });
    EXPECT_EQ(slugsOf(unlisted), (std::vector<std::string>{"o", "a", "B", "n"}));
}

TEST_F(Collections, CreateNumbersTakenNames) {
    start();
    std::vector<std::string> slugs;
    // The first Ideas keeps its name and the next ones get -2 and -3. "!!!" has no letter or digit
    // to make a slug from and falls back to "canvas".
    for (const char* name : {"Ideas", "Ideas", "Ideas", "!!!"}) {
        auto created = await<std::expected<CollectionInfo, CollectionError>>(
            [&](auto done) { manager->createCollection(name, done); });
        ASSERT_TRUE(created) << created.error().message();
        slugs.push_back(created->slug);
        EXPECT_EQ(created->url, folder / created->filename);
        EXPECT_TRUE(created->lastModified);
        EXPECT_EQ(dir.readFile(fs::path("ws") / created->filename), kMarker);
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"Ideas", "Ideas-2", "Ideas-3", "canvas"}));
}

TEST_F(Collections, CreateFailsWithTheFileSystemsReason) {
    // A file where a parent folder would have to be. Unlike missing permissions, this makes the
    // creation fail for every user, root included.
    dir.writeFile("blocked", "a file");
    const auto created = CollectionManager::createEmptyCollectionFile("x", Workspace{dir / "blocked" / "ws"});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, CollectionError::Kind::createFailed);
    // Just the start is compared, because the rest is the reason given by the file system.
    EXPECT_TRUE(created.error().message().starts_with("Failed to create collection: ")) << created.error().message();
}

TEST_F(Collections, Rename) {
    start();
    const auto rename = [&](const CollectionInfo& info, const char* name) {
        return await<std::expected<CollectionInfo, CollectionError>>(
            [&](auto done) { manager->renameCollection(info, name, done); });
    };
    // Builds the entry from the name, so it can also describe a file that is not on disk, such as
    // canvas-gone.tldr.json below. The date is left empty.
    const auto info = [&](const char* name) { return workspace.classify(FolderEntry{name, folder / name, false, {}}); };
    file("canvas-Ideas.tldr.json", "ideas");
    file("canvas-other.tldr.json", "other");

    // The blank becomes a hyphen and the exclamation mark is dropped, which gives the slug
    // My-Ideas.
    auto renamed = rename(info("canvas-Ideas.tldr.json"), "My Ideas!");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->slug, "My-Ideas");
    EXPECT_EQ(dir.readFile("ws/canvas-My-Ideas.tldr.json"), "ideas");
    EXPECT_FALSE(fs::exists(folder / "canvas-Ideas.tldr.json"));

    // Leads to the same slug as the rename before. It must be refused with both files unchanged,
    // since a plain file system rename could replace the target.
    auto duplicate = rename(info("canvas-other.tldr.json"), "My Ideas!");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message(), "A collection named 'canvas-My-Ideas.tldr.json' already exists.");
    EXPECT_EQ(dir.readFile("ws/canvas-other.tldr.json"), "other");
    EXPECT_EQ(dir.readFile("ws/canvas-My-Ideas.tldr.json"), "ideas");

    // A collection is no duplicate of itself. The date in the result has to come from the disk, as
    // the entry passed in had none.
    auto same = rename(info("canvas-other.tldr.json"), "other");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->lastModified, modificationDate(folder / "canvas-other.tldr.json"));

    file("canvas.tldr.json", "legacy");
    // A legacy file leaves its old name form behind: the new name is built in the current form.
    auto legacy = rename(info("canvas.tldr.json"), "Old Stuff");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(dir.readFile("ws/canvas-Old-Stuff.tldr.json"), "legacy");

    fs::create_directories(folder / "canvas-y.tldr.json");
    auto folderEntry = workspace.classify(FolderEntry{"canvas-y.tldr.json", folder / "canvas-y.tldr.json", true, {}});
    // A folder and a file that is no collection are turned away by their classification. The
    // missing canvas-gone file passes that step and fails in the rename itself, hence the other
    // kind of error.
    EXPECT_EQ(rename(folderEntry, "z").error().kind, CollectionError::Kind::collectionNotFound);
    EXPECT_EQ(rename(info("notes.txt"), "z").error().kind, CollectionError::Kind::collectionNotFound);
    EXPECT_EQ(rename(info("canvas-gone.tldr.json"), "z").error().kind, CollectionError::Kind::renameFailed);
}

TEST_F(Collections, NamesThatDifferOnlyInCaseAreDuplicates) {
    start();
    const auto rename = [&](const char* filename, const char* name) {
        const CollectionInfo info = workspace.classify(FolderEntry{filename, folder / filename, false, {}});
        return await<std::expected<CollectionInfo, CollectionError>>(
            [&](auto done) { manager->renameCollection(info, name, done); });
    };
    file("canvas-main.tldr.json", "main");
    file("canvas-Ideas.tldr.json", "ideas");
    file("notes.json", "notes");  // a collection of an older form, listed as "notes"

    struct Refused {
        const char* from;
        const char* to;
        const char* target;
    };
    // On a file system that tells case apart, a target like canvas-Main.tldr.json does not exist,
    // so looking for that path would miss the clash. In the last row even the form differs:
    // notes.json blocks "Notes" through its slug.
    for (const Refused& refused : {Refused{"canvas-Ideas.tldr.json", "main", "canvas-main.tldr.json"},
                                   Refused{"canvas-Ideas.tldr.json", "Main", "canvas-Main.tldr.json"},
                                   Refused{"canvas-Ideas.tldr.json", "MAIN", "canvas-MAIN.tldr.json"},
                                   Refused{"canvas-main.tldr.json", "ideas", "canvas-ideas.tldr.json"},
                                   Refused{"canvas-main.tldr.json", "Notes", "canvas-Notes.tldr.json"}}) {
        SCOPED_TRACE(std::string(refused.from) + " to " + refused.to);
        const auto result = rename(refused.from, refused.to);
        ASSERT_FALSE(result);
        // The message names the file that was asked for, not the one standing in the way.
        EXPECT_EQ(result.error().message(), "A collection named '" + std::string(refused.target) + "' already exists.");
    }
    EXPECT_EQ(dir.readFile("ws/canvas-main.tldr.json"), "main");
    EXPECT_EQ(dir.readFile("ws/canvas-Ideas.tldr.json"), "ideas");

    // A collection may change the case of its own name.
    const auto recased = rename("canvas-Ideas.tldr.json", "IDEAS");
    ASSERT_TRUE(recased) << recased.error().message();
    EXPECT_EQ(dir.readFile("ws/canvas-IDEAS.tldr.json"), "ideas");

    // A new collection takes the next free number instead.
    std::vector<std::string> slugs;
    // Main clashes with main and becomes Main-2. IDEAS is taken by the renamed file and becomes
    // IDEAS-2. Then ideas clashes with IDEAS, and ideas-2 with IDEAS-2, so the next free number is
    // 3.
    for (const char* name : {"Main", "IDEAS", "ideas"}) {
        const auto created = await<std::expected<CollectionInfo, CollectionError>>(
            [&](auto done) { manager->createCollection(name, done); });
        ASSERT_TRUE(created) << created.error().message();
        slugs.push_back(created->slug);
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"Main-2", "IDEAS-2", "ideas-3"}));
}

TEST_F(Collections, Archive) {
    start();
    const auto archive = [&](const CollectionInfo& info) {
        return await<std::expected<void, CollectionError>>([&](auto done) { manager->archiveCollection(info, done); });
    };
    file("canvas-ideas.tldr.json", "ideas");
    const auto ideas =
        workspace.classify(FolderEntry{"canvas-ideas.tldr.json", folder / "canvas-ideas.tldr.json", false, {}});
    ASSERT_TRUE(archive(ideas));
    EXPECT_FALSE(fs::exists(folder / "canvas-ideas.tldr.json"));
    // Counts the files instead of naming one, so the test does not depend on the name the archived
    // file is given.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder / "archives"), fs::directory_iterator()), 1);

    // The same entry again, now without its file: it still describes a collection, so the error
    // comes from the move.
    const auto again = archive(ideas);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CollectionError::Kind::deleteFailed);
    const auto notes = workspace.classify(FolderEntry{"notes.txt", folder / "notes.txt", false, {}});
    // notes.txt is not on disk either, yet the error differs from the one above, because it is no
    // collection in the first place.
    EXPECT_EQ(archive(notes).error().kind, CollectionError::Kind::collectionNotFound);
}

TEST_F(Collections, Validation) {
    start();
    using Kind = CollectionError::Kind;
    struct Case {
        const char* name;
        // A std::string because the binary row contains zero bytes, which need the explicit length
        // of 10.
        std::string content;
        std::optional<Kind> error;
    };
    // invalidFormat covers what is not a JSON object in UTF-8, so the valid array "[]" falls under
    // it as well. In the row that is not UTF-8, C3 announces a second byte that 28 cannot be.
    // unsupportedDocument is for objects of another shape: a snapshot needs a store that is an
    // object and a schema key, whose value may be null.
    const Case cases[] = {
        {"marker with line break", std::string(kMarker) + "\n", std::nullopt},
        {"snapshot", R"({"store":{},"schema":{}})", std::nullopt},
        {"null schema", R"({"store":{},"schema":null})", std::nullopt},
        {"marker with a blank", R"({"kivoDenEmptyCollection": true})", Kind::unsupportedDocument},
        // Written by an editor that marks its UTF-8: the canvas opens both.
        {"snapshot after a byte-order mark",
         "\xEF\xBB\xBF"
         R"({"store":{},"schema":{}})",
         std::nullopt},
        {"marker after a byte-order mark", "\xEF\xBB\xBF" + std::string(kMarker), std::nullopt},
        {"empty", "", Kind::invalidFormat},
        {"array", "[]", Kind::invalidFormat},
        {"truncated", R"({"store":{},"sch)", Kind::invalidFormat},
        {"not UTF-8", "{\"store\":{},\"schema\":\"\xC3\x28\"}", Kind::invalidFormat},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), Kind::invalidFormat},
        {"store only", R"({"store":{}})", Kind::unsupportedDocument},
        {"store array", R"({"store":[],"schema":{}})", Kind::unsupportedDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes over the same path, so every result must come from the content read for
        // that row.
        const auto path = file("candidate.tldr.json", c.content);
        const auto result = await<std::expected<void, CollectionError>>(
            [&](auto done) { manager->validateCollectionFile(path, done); });
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, *c.error);
        } else {
            EXPECT_TRUE(result) << result.error().message();
        }
    }
    // The direct form returns its result without a callback. A file that is not there is reported
    // as unreadable, not as bad JSON.
    const auto missing = CollectionManager::validateCollectionFileNow(folder / "missing.tldr.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "The collection file could not be read.");
}

// A plain TEST, as the texts need neither a folder nor a manager.
TEST(CollectionErrors, Texts) {
    using Kind = CollectionError::Kind;
    // The second value is the detail that goes into the text: a reason, or for duplicateName the
    // file name. The last five kinds have a fixed text and are given no detail.
    const std::pair<CollectionError, const char*> cases[] = {
        {{Kind::createFailed, "E"}, "Failed to create collection: E"},
        {{Kind::duplicateName, "canvas-a.tldr.json"}, "A collection named 'canvas-a.tldr.json' already exists."},
        {{Kind::renameFailed, "E"}, "Failed to rename collection: E"},
        {{Kind::deleteFailed, "E"}, "Failed to delete collection: E"},
        {{Kind::storeUnloadableFailed, "E"}, "Failed to store unloadable collection: E"},
        {{Kind::fileSystemError, "E"}, "File system error: E"},
        {{Kind::unreadable, ""}, "The collection file could not be read."},
        {{Kind::invalidFormat, ""}, "The file is not valid JSON."},
        {{Kind::unsupportedDocument, ""}, "This file is not a valid TLDraw collection."},
        {{Kind::invalidName, ""}, "Collection name must include at least one letter or number."},
        {{Kind::collectionNotFound, ""}, "The collection could not be found on disk."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
    }
}

}  // namespace
}  // namespace tamsel::workspace
