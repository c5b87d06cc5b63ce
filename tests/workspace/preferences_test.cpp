/*
 * Checks how workspace preferences, an active collection slug and a collection order, are kept in
 * one JSON file per machine under the hidden .tamsel folder. The first tests use the plain value
 * type, which saves and loads directly and falls back to defaults on a bad file. The later ones
 * use the store, which loads when it is built, holds the values in memory and writes the file when
 * a setter really changes something. Many tests load again from disk after a change, to tell what
 * was saved from what is only in memory.
 */
#include "workspace/preferences.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/machine_identifier.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using tamsel::testing::TempDir;

// A fixed identifier keeps the file name the same on whatever machine the tests run.
constexpr const char* kMachine = "0E1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8";
constexpr const char* kFileName = "preferences-0E1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8.json";

// The workspace and the expected file path are both built from dir, so dir has to stay the first
// member.
struct Preferences : ::testing::Test {
    void SetUp() override { platform::MainThread::initialize(); }
    TempDir dir;
    Workspace workspace{dir.path()};
    fs::path file = dir / ".tamsel" / kFileName;
};

// Leaving the identifier out and passing nullopt are different: the first looks up this machine's
// own, the second names the file "unknown". On a machine whose identifier cannot be read, both
// lead to the same name.
TEST_F(Preferences, FileIsNamedAfterTheMachine) {
    const auto machine = records::readPlatformUUID();
    EXPECT_EQ(WorkspacePreferences::fileURL(workspace),
              dir / ".tamsel" / ("preferences-" + machine.value_or("unknown") + ".json"));
    EXPECT_EQ(WorkspacePreferences::fileURL(workspace, kMachine), file);
    EXPECT_EQ(WorkspacePreferences::fileURL(workspace, std::nullopt), dir / ".tamsel" / "preferences-unknown.json");

    // Without an identifier given, this machine's file is read and written.
    const WorkspacePreferences mine{"ideas", {"ideas"}};
    ASSERT_TRUE(mine.save(workspace));
    EXPECT_TRUE(fs::exists(WorkspacePreferences::fileURL(workspace)));
    EXPECT_EQ(WorkspacePreferences::load(workspace), mine);
    EXPECT_EQ(WorkspacePreferences::load(workspace, machine), mine);
}

TEST_F(Preferences, WrittenFileIsPrettySortedAndReadsBack) {
    const WorkspacePreferences written{"ideas", {"b", "a/x", "é"}};
    ASSERT_TRUE(written.save(workspace, kMachine));
    // The exact text is fixed: sorted keys, a space on both sides of each colon, an escaped slash,
    // é kept as UTF-8 and no newline at the end. The array keeps its given order, "b" before
    // "a/x", because that order is the preference itself.
    EXPECT_EQ(dir.readFile(file.lexically_relative(dir.path())),
              "{\n  \"activeCollectionSlug\" : \"ideas\",\n  \"collectionOrder\" : [\n    \"b\",\n"
              "    \"a\\/x\",\n    \"é\"\n  ]\n}");
    EXPECT_EQ(WorkspacePreferences::load(workspace, kMachine), written);
}

TEST_F(Preferences, BadFilesGiveDefaultsAndStayUntouched) {
    struct Case {
        std::string text;
        // What the log names as the reason (its start, for text that is no JSON).
        std::string reason;
    };
    // Both keys are required, and null counts as missing. Reasons name the path to the bad value,
    // with array positions from zero, as in "collectionOrder[0]".
    const Case bad[] = {
        {R"({"activeCollectionSlug":"ideas"})", "Missing value at \"collectionOrder\""},
        {R"({"activeCollectionSlug":null,"collectionOrder":[]})", "Missing value at \"activeCollectionSlug\""},
        {R"({"activeCollectionSlug":"ideas","collectionOrder":"a"})",
         "Expected array at \"collectionOrder\", found string"},
        {R"({"activeCollectionSlug":7,"collectionOrder":[]})",
         "Expected string at \"activeCollectionSlug\", found number"},
        {R"({"activeCollectionSlug":"x","collectionOrder":[1]})",
         "Expected string at \"collectionOrder[0]\", found number"},
        {R"({"activeCollectionSlug":"x","collectionOrder":[)", "Invalid JSON: "},
        {"[]", "Expected object at the top level, found array"},
        {"", "Invalid JSON: "},
        {"{\"activeCollectionSlug\":\"\xFF\",\"collectionOrder\":[]}", "Invalid JSON: "},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        fs::create_directories(file.parent_path());
        dir.writeFile(file.lexically_relative(dir.path()), c.text);
        // A new capture for each row keeps an earlier row's message from satisfying this one.
        LogCapture log;
        EXPECT_EQ(WorkspacePreferences::load(workspace, kMachine), WorkspacePreferences::defaults());
        // Start and end of the message are checked apart, because the JSON parser's own wording
        // may stand between them.
        EXPECT_TRUE(log.contains(LogLevel::error, "⚠️ Failed to load workspace preferences: " + c.reason));
        EXPECT_TRUE(log.contains(LogLevel::error, ". Using defaults."));
        // A failed load must not replace the file with defaults, so its content can still be
        // repaired by hand.
        EXPECT_EQ(dir.readFile(file.lexically_relative(dir.path())), c.text);
    }
}

TEST_F(Preferences, NewWorkspaceGetsDefaultsAndNoFileUntilAChange) {
    WorkspacePreferencesStore store(workspace, kMachine);
    EXPECT_EQ(store.preferences().get(), WorkspacePreferences::defaults());
    EXPECT_TRUE(store.availableCollections().get().empty());
    // These two calls set what the defaults already hold, so nothing is written. The later order
    // {"main"} differs, and the file then holds both fields.
    store.setActiveCollectionSlug("main");
    store.setCollectionOrder({});
    EXPECT_FALSE(fs::exists(file));
    store.setCollectionOrder({"main"});
    EXPECT_EQ(WorkspacePreferences::load(workspace, kMachine), (WorkspacePreferences{"main", {"main"}}));
}

// Setting the slug it already has must change nothing at all: same session, no notification, no
// file. A different slug does all three, with exactly one notification.
TEST_F(Preferences, ActiveSlugChangeStartsASessionAndSavesOnlyOnARealChange) {
    WorkspacePreferencesStore store(workspace, kMachine);
    int preferenceNotifications = 0;
    store.preferences().changed().connect([&](const WorkspacePreferences&) { ++preferenceNotifications; });
    const auto firstSession = store.canvasSessionId().get();

    store.setActiveCollectionSlug("main");
    EXPECT_EQ(store.canvasSessionId().get(), firstSession);
    EXPECT_EQ(preferenceNotifications, 0);
    EXPECT_FALSE(fs::exists(file));

    store.setActiveCollectionSlug("ideas");
    EXPECT_NE(store.canvasSessionId().get(), firstSession);
    EXPECT_EQ(preferenceNotifications, 1);
    EXPECT_EQ(WorkspacePreferences::load(workspace, kMachine).activeCollectionSlug, "ideas");
}

TEST_F(Preferences, FailedSaveKeepsTheNewValuesInMemory) {
    // A regular file now takes the name of the folder, so the folder cannot be created and the
    // save has to fail.
    dir.writeFile(".tamsel", "a file where the hidden folder belongs");
    WorkspacePreferencesStore store(workspace, kMachine);
    const auto firstSession = store.canvasSessionId().get();
    // Capturing starts after the store is built, so the message found below comes from the setter
    // and not from loading.
    LogCapture log;
    store.setActiveCollectionSlug("ideas");
    EXPECT_EQ(store.preferences().get().activeCollectionSlug, "ideas");
    EXPECT_NE(store.canvasSessionId().get(), firstSession);
    EXPECT_TRUE(log.contains(LogLevel::error, "⚠️ Failed to save workspace preferences: "));
}

TEST_F(Preferences, SettingPreferencesDirectlyDoesNotWrite) {
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    ASSERT_TRUE((WorkspacePreferences{"old", {"old"}}.save(workspace, kMachine)));
    WorkspacePreferencesStore store(workspace, kMachine);
    store.preferences().set(WorkspacePreferences{"new", {"new"}});
    EXPECT_EQ(WorkspacePreferences::load(workspace, kMachine).activeCollectionSlug, "old");
    // The setter saves the whole of what is in memory, so the slug "new", set earlier without a
    // write, reaches the file together with the new order.
    store.setCollectionOrder({"new", "old"});
    EXPECT_EQ(WorkspacePreferences::load(workspace, kMachine), (WorkspacePreferences{"new", {"new", "old"}}));
}

TEST_F(Preferences, TwoMachinesKeepSeparateFiles) {
    WorkspacePreferencesStore first(workspace, kMachine);
    WorkspacePreferencesStore second(workspace, std::nullopt);
    first.setActiveCollectionSlug("a");
    second.setActiveCollectionSlug("b");
    // New stores are built here so that the values are read from the two files and not from the
    // memory of the first stores.
    EXPECT_EQ(WorkspacePreferencesStore(workspace, kMachine).preferences().get().activeCollectionSlug, "a");
    EXPECT_EQ(WorkspacePreferencesStore(workspace, std::nullopt).preferences().get().activeCollectionSlug, "b");
}

}  // namespace
}  // namespace tamsel::workspace
