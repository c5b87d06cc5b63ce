#include "records/pending_results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;
using tamsel::platform::LogCapture;
using tamsel::platform::LogLevel;
using tamsel::platform::Uuid;
using tamsel::records::GenerationContext;
using tamsel::records::PendingResultEntry;
using tamsel::records::PendingResultTracker;
using tamsel::records::Ruck;
using tamsel::records::Tolm;
using tamsel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

GenerationContext context(Uuid id = Uuid::random()) {
    return GenerationContext{id, Ruck::Provider::openAI, Ruck::OutputKind::image, {}, std::nullopt};
}

Tolm result(std::string dataRef, std::map<std::string, std::string> meta = {}) {
    return Tolm{Uuid::random(),
                Tolm::Kind::image,
                std::move(dataRef),
                std::nullopt,
                std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                std::move(meta)};
}

class PendingResultsTest : public ::testing::Test {
protected:
    TempDir assets;
    LogCapture logs;
    PendingResultTracker store{assets.path()};

    json pendingFile() const { return *tamsel::platform::parseJson(assets.readFile("pending-results.json")); }
    json orphanedFile() const { return *tamsel::platform::parseJson(assets.readFile("orphaned-results.json")); }
};

}  // namespace

TEST_F(PendingResultsTest, SavesCutPayloadsAndRestoresThemFromTheAssetFile) {
    assets.writeFile("out.png", "PNGBYTES");
    const Uuid id = Uuid::random();
    store.savePendingResult(context(id), "main", "page:1",
                            result("data:image/png;base64,AAAA", {{"filename", "out.png"}}));

    const json file = pendingFile();
    const json entry = file[id.text()];
    EXPECT_EQ(entry["resultTolm"]["dataRef"], "data:image/png;base64,");
    EXPECT_EQ(entry["collectionSlug"], "main");
    EXPECT_EQ(entry["pageId"], "page:1");
    EXPECT_TRUE(
        logs.contains(LogLevel::info, "Saved pending result for interaction " + id.text() + " (collection: main)"));

    // A fresh store reads the file back.
    PendingResultTracker reopened(assets.path());
    const auto stored = reopened.pendingResult(id);
    ASSERT_TRUE(stored.has_value());
    const auto restored = reopened.inlineAssetData(*stored);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->dataRef, "data:image/png;base64," + tamsel::platform::base64Encode(std::string("PNGBYTES")));
}

TEST_F(PendingResultsTest, PayloadsStayWholeUnlessTheirFileCanRebuildThem) {
    struct Case {
        const char* dataRef;
        std::map<std::string, std::string> meta;
        const char* stored;
    };
    assets.writeFile("there.png", "x");
    const Case cases[] = {
        {"data:image/png;base64,AAAA", {{"filename", "there.png"}}, "data:image/png;base64,"},
        {"data:image/png;base64,AAAA", {{"filename", "missing.png"}}, "data:image/png;base64,AAAA"},
        {"data:image/png;base64,AAAA", {}, "data:image/png;base64,AAAA"},
        {"data:image/png;base64,AAAA", {{"filename", "../there.png"}}, "data:image/png;base64,AAAA"},
        {"data:text/plain,hello", {{"filename", "there.png"}}, "data:text/plain,hello"},
        {"http://localhost:1/assets/a.png", {{"filename", "there.png"}}, "http://localhost:1/assets/a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataRef);
        const Uuid id = Uuid::random();
        store.savePendingResult(context(id), std::nullopt, std::nullopt, result(c.dataRef, c.meta));
        EXPECT_EQ(pendingFile()[id.text()]["resultTolm"]["dataRef"], c.stored);
        // Restoring never corrupts what was stored whole.
        const auto restored = store.inlineAssetData(*store.pendingResult(id));
        if (std::string(c.stored) == c.dataRef) {
            ASSERT_TRUE(restored.has_value());
            EXPECT_EQ(restored->dataRef, c.dataRef);
        }
    }
    EXPECT_FALSE(pendingFile().begin()->contains("collectionSlug"));
}

TEST_F(PendingResultsTest, RestoringFailsWhenTheAssetIsGoneOrNotInTheFolder) {
    assets.writeFile("a.png", "x");
    const Uuid id = Uuid::random();
    store.savePendingResult(context(id), "main", std::nullopt,
                            result("data:image/png;base64,AA", {{"filename", "a.png"}}));
    fs::remove(assets / "a.png");
    EXPECT_EQ(store.inlineAssetData(*store.pendingResult(id)), std::nullopt);
    EXPECT_TRUE(logs.contains(LogLevel::error, "Asset file not found: " + (assets / "a.png").string()));

    PendingResultEntry hostile = *store.pendingResult(id);
    hostile.resultTolm.meta["filename"] = "../../etc/passwd";
    EXPECT_EQ(store.inlineAssetData(hostile), std::nullopt);
}

TEST_F(PendingResultsTest, RemovingAndCounting) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    store.savePendingResult(context(a), "main", std::nullopt, result("x"));
    store.savePendingResult(context(b), "other", std::nullopt, result("y"));
    store.savePendingResult(context(c), std::nullopt, std::nullopt, result("z"));
    store.savePendingResult(context(a), "main", std::nullopt, result("x2"));  // replaces
    EXPECT_EQ(store.pendingResultCount(), 3u);
    EXPECT_EQ(store.pendingResult(a)->resultTolm.dataRef, "x2");
    ASSERT_EQ(store.pendingResults("main").size(), 1u);
    EXPECT_TRUE(store.pendingResults("").empty());

    logs.clear();
    store.removePendingResults({Uuid::random()});
    store.removePendingResults({});
    EXPECT_TRUE(logs.records("PendingResultTracker").empty());

    store.removePendingResults({a, b, Uuid::random()});
    EXPECT_TRUE(logs.contains(LogLevel::info, "Removed 2 pending results"));
    EXPECT_TRUE(store.hasPendingResult(c));
    store.removePendingResult(c);
    EXPECT_TRUE(logs.contains(LogLevel::info, "Removed pending result for interaction " + c.text()));
    EXPECT_FALSE(fs::exists(assets / "pending-results.json"));
}

TEST_F(PendingResultsTest, OrphaningMergesIntoTheOrphanedFile) {
    const Uuid a = Uuid::random(), b = Uuid::random(), old = Uuid::random();
    PendingResultTracker earlier(assets.path());
    earlier.savePendingResult(context(old), "main", std::nullopt, result("old"));
    earlier.orphanPendingResults({old});
    store.clearCache();
    store.savePendingResult(context(a), "main", std::nullopt, result("a"));
    store.savePendingResult(context(b), "main", std::nullopt, result("b"));
    store.orphanPendingResults({a, a, Uuid::random()});

    json orphaned = orphanedFile();
    EXPECT_TRUE(orphaned.contains(old.text()));
    EXPECT_EQ(orphaned[a.text()]["resultTolm"]["dataRef"], "a");
    EXPECT_EQ(orphaned.size(), 2u);
    EXPECT_FALSE(store.hasPendingResult(a));
    EXPECT_TRUE(store.hasPendingResult(b));
    EXPECT_TRUE(logs.contains(LogLevel::info, "Removed 1 orphaned results"));

    // Orphaning a job again replaces its older entry there and keeps every other one.
    store.savePendingResult(context(old), "main", std::nullopt, result("newer"));
    store.orphanPendingResults({old});
    orphaned = orphanedFile();
    EXPECT_EQ(orphaned.size(), 2u);
    EXPECT_EQ(orphaned[old.text()]["resultTolm"]["dataRef"], "newer");
    EXPECT_EQ(orphaned[a.text()]["resultTolm"]["dataRef"], "a");
}

TEST_F(PendingResultsTest, EntriesStayPendingWhenTheOrphanedFileCannotBeWritten) {
    const Uuid a = Uuid::random();
    store.savePendingResult(context(a), "main", std::nullopt, result("a"));
    fs::create_directory(assets / "orphaned-results.json");  // cannot be replaced by a file
    store.orphanPendingResults({a});
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to save orphaned-results.json: "));
    EXPECT_TRUE(store.hasPendingResult(a));
    EXPECT_TRUE(pendingFile().contains(a.text()));
}

TEST_F(PendingResultsTest, UnreadableFilesAndEntriesAreKeptAside) {
    const Uuid good = Uuid::random();
    store.savePendingResult(context(good), "main", std::nullopt, result("good"));
    json file = pendingFile();
    file["NOT-A-KEY"] = {{"savedAt", "2025-01-31T12:34:56.5Z"}};  // fractional seconds: unreadable
    assets.writeFile("pending-results.json", file.dump());

    PendingResultTracker reopened(assets.path());
    EXPECT_EQ(reopened.pendingResultCount(), 1u);
    EXPECT_TRUE(reopened.hasPendingResult(good));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to load pending-results.json: "));
    const auto copies = [&] {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(assets.path())) {
            if (item.path().filename().string().starts_with("pending-results.json.unreadable-")) {
                names.push_back(item.path().filename().string());
            }
        }
        return names;
    };
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_THAT(assets.readFile(copies()[0]), ::testing::HasSubstr("NOT-A-KEY"));

    assets.writeFile("pending-results.json", "{ truncated");
    PendingResultTracker broken(assets.path());
    EXPECT_EQ(broken.pendingResultCount(), 0u);
    broken.savePendingResult(context(), "main", std::nullopt, result("new"));
    bool truncatedKept = false;
    for (const auto& item : fs::directory_iterator(assets.path())) {
        truncatedKept |= assets.readFile(item.path().filename()) == "{ truncated";
    }
    EXPECT_TRUE(truncatedKept);
}

TEST_F(PendingResultsTest, FilesAreSortedPrettyJson) {
    const Uuid id = Uuid::random();
    store.savePendingResult(context(id), "main", "p", result("x"));
    const std::string text = assets.readFile("pending-results.json");
    EXPECT_LT(text.find("\"collectionSlug\""), text.find("\"generationContext\""));
    EXPECT_LT(text.find("\"pageId\""), text.find("\"resultTolm\""));
    EXPECT_THAT(text, ::testing::HasSubstr("\n  \""));
    EXPECT_THAT(text, ::testing::MatchesRegex("(.|\n)*\"savedAt\" : \"[0-9-]+T[0-9:]+Z\"(.|\n)*"));
}

// What one tracker wrote, another reads and writes again byte for byte: absent slugs and pages
// stay out, and every member of the context and the result survives.
TEST_F(PendingResultsTest, AFileReadBackIsWrittenAgainUnchanged) {
    GenerationContext full = context();
    full.inputTolmIDs = {Uuid::random(), Uuid::random()};
    full.selectionGeometry = tamsel::records::SelectionGeometry{{{1, 2}, {3, 4}}, std::nullopt, {2.5, 4}, {}, {"s"}};
    Tolm made = result("data:image/png;base64,AAAA", {{"filename", "missing.png"}, {"width", "2"}});
    made.createdBy = Uuid::random();
    store.savePendingResult(full, "main", "page:1", made);
    store.savePendingResult(context(), std::nullopt, std::nullopt, result("text"));
    const std::string written = assets.readFile("pending-results.json");
    const json file = pendingFile();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file.at(full.interactionId.text()).at("pageId"), "page:1");
    for (const auto& [key, entry] : file.items()) {
        EXPECT_EQ(entry.contains("collectionSlug"), entry.contains("pageId")) << key;
    }

    PendingResultTracker reopened(assets.path());
    const Uuid passing = Uuid::random();
    reopened.savePendingResult(context(passing), "main", std::nullopt, result("x"));
    reopened.removePendingResult(passing);
    EXPECT_EQ(assets.readFile("pending-results.json"), written);
    EXPECT_EQ(reopened.pendingResult(full.interactionId)->resultTolm, made);
}

// Jobs end on many threads at once: every change must reach the file, none may overwrite a newer
// state with an older one, and each call returns only once the file holds its change.
TEST_F(PendingResultsTest, ChangesFromManyThreadsAllReachTheFileInOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 6;
    std::vector<std::vector<Uuid>> ids(kThreads);
    std::atomic<int> missing = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const Uuid id = Uuid::random();
                    ids[t].push_back(id);
                    store.savePendingResult(context(id), "main", std::nullopt, result("https://example.com/x.png"));
                    if (!pendingFile().contains(id.text())) {
                        ++missing;
                    }
                }
                // Every other thread takes one of its own back, and orphans another.
                if (t % 2 == 0) {
                    store.removePendingResult(ids[t][0]);
                    store.orphanPendingResults({ids[t][1]});
                }
            });
        }
    }
    EXPECT_EQ(missing, 0) << "a call returned before the file held its change";

    std::set<std::string> expectedPending;
    std::set<std::string> expectedOrphaned;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const bool gone = t % 2 == 0 && i < 2;
            if (!gone) expectedPending.insert(ids[t][i].text());
        }
        if (t % 2 == 0) expectedOrphaned.insert(ids[t][1].text());
    }
    // Held in locals: a range-for over items() of a temporary would walk a destroyed object.
    const auto pendingJson = pendingFile();
    const auto orphanedJson = orphanedFile();
    std::set<std::string> pending;
    for (const auto& [key, value] : pendingJson.items()) pending.insert(key);
    std::set<std::string> orphaned;
    for (const auto& [key, value] : orphanedJson.items()) orphaned.insert(key);
    EXPECT_EQ(pending, expectedPending);
    EXPECT_EQ(orphaned, expectedOrphaned);

    PendingResultTracker reopened(assets.path());
    EXPECT_EQ(reopened.pendingResultCount(), expectedPending.size());
}
