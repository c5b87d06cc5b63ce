#include "workspace/item_export.hpp"

#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base64.hpp"
#include "platform/main_thread.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using records::Tolm;
using testing::TempDir;
using Kind = ExportError::Kind;

Tolm item(Tolm::Kind kind, std::string dataRef, records::StringMap meta = {}) {
    Tolm tolm;
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    tolm.meta = std::move(meta);
    return tolm;
}

std::string fileContents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(ItemExportNames, NamesItemsByMetadataURLOrKind) {
    TempDir folder;
    const auto webm = folder.writeFile("noext1", std::string("\x1A\x45\xDF\xA3", 4) + std::string(12, '\0'));
    const auto mov = folder.writeFile("noext2", std::string("\0\0\0\x14", 4) + "ftypqt  " + std::string(8, '\0'));
    const auto shortFile = folder.writeFile("noext3", "tiny");
    struct Case {
        Tolm tolm;
        std::string name;
    };
    const std::vector<Case> cases{
        {item(Tolm::Kind::text, "hello"), "export.txt"},
        {item(Tolm::Kind::text, "hello", {{"filename", "notes"}}), "notes.txt"},
        {item(Tolm::Kind::text, "hello", {{"filename", "notes.md"}}), "notes.md"},
        {item(Tolm::Kind::text, "readme.md"), "readme.md"},
        {item(Tolm::Kind::text, "two words.md"), "export.txt"},
        {item(Tolm::Kind::image, "data:image/jpeg;base64,AAAA"), "image.png"},
        {item(Tolm::Kind::image, "http://localhost:52428/assets/a.png"), "a.png"},
        {item(Tolm::Kind::image, "file:///pictures/My%20Shot.jpeg"), "My Shot.jpeg"},
        {item(Tolm::Kind::video, "data:video/quicktime;base64,AAAA"), "clip.mov"},
        {item(Tolm::Kind::video, "data:video/mp4;base64,AAAA", {{"mime", "video/webm"}}), "clip.webm"},
        {item(Tolm::Kind::video, "data:video/mp4;base64,AAAA"), "clip.mp4"},
        {item(Tolm::Kind::video, fileURL(webm)), "clip.webm"},
        {item(Tolm::Kind::video, fileURL(mov)), "clip.mov"},
        {item(Tolm::Kind::video, fileURL(shortFile)), "clip.mp4"},
        {item(Tolm::Kind::video, "file:///movies/take.mov"), "take.mov"},
        {item(Tolm::Kind::video, "x", {{"filename", "take"}}), "take.mp4"},
        {item(Tolm::Kind::audio, "shape:abc"), "export.bin"},
        {item(Tolm::Kind::shape, ""), "export.bin"},
        {item(Tolm::Kind::composite, "x", {{"filename", "c"}}), "c.bin"},
        // Names from outside never make a path.
        {item(Tolm::Kind::image, "x", {{"filename", "../../evil.png"}}), "evil.png"},
        {item(Tolm::Kind::image, "x", {{"filename", "/etc/cron.d/job.png"}}), "job.png"},
        {item(Tolm::Kind::image, "x", {{"filename", ".."}}), "image.png"},
        {item(Tolm::Kind::image, "http://host/a/%2E%2E"), "image.png"},
        {item(Tolm::Kind::image, "http://host/dir/..%2F..%2Fescape.png"), "escape.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolm.dataRef + " " + (c.tolm.meta.contains("filename") ? c.tolm.meta.at("filename") : ""));
        EXPECT_EQ(exportFilename(c.tolm), c.name);
    }
}

TEST(ItemExportNames, SniffsVideoContainers) {
    struct Case {
        std::string bytes;
        std::optional<std::string> container;
    };
    const Case cases[] = {
        {std::string("\x1A\x45\xDF\xA3", 4) + std::string(8, 'x'), "webm"},
        {std::string(4, '\0') + "ftypqt  ", "mov"},
        {std::string(4, '\0') + "ftypisom", "mp4"},
        {std::string(4, '\0') + "ftypqt ", std::nullopt},
        {std::string(4, '\0') + "moovqt  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniffVideoContainer(c.bytes), c.container);
    }
    EXPECT_TRUE(std::regex_match(exportFolderTimestamp(), std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})")));
}

TEST(ItemExportData, ReadsEveryKindOfDataReference) {
    TempDir folder;
    const auto file = folder.writeFile("a b.bin", "file bytes");
    struct Case {
        Tolm tolm;
        std::expected<std::string, Kind> data;
    };
    const std::vector<Case> cases{
        {item(Tolm::Kind::text, "héllo"), "héllo"},
        {item(Tolm::Kind::image, "data:image/png;base64," + platform::base64Encode("png!")), "png!"},
        {item(Tolm::Kind::image, "data:,," + platform::base64Encode("x")), "x"},
        {item(Tolm::Kind::image, "data:image/png;base64,@@@"), std::unexpected(Kind::badDataURL)},
        {item(Tolm::Kind::image, "data:image/png;base64,"), std::unexpected(Kind::badDataURL)},
        {item(Tolm::Kind::video, fileURL(file)), "file bytes"},
        {item(Tolm::Kind::audio, file.string()), "file bytes"},
        {item(Tolm::Kind::video, fileURL(folder / "gone.mp4")), std::unexpected(Kind::fileSystem)},
        {item(Tolm::Kind::shape, "shape:abc"), std::unexpected(Kind::fileSystem)},
        {item(Tolm::Kind::image, ""), std::unexpected(Kind::fileSystem)},
        {item(Tolm::Kind::image, folder.path().string()), std::unexpected(Kind::fileSystem)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolm.dataRef);
        const auto data = tolmData(c.tolm);
        if (c.data) {
            ASSERT_TRUE(data.has_value()) << data.error().message();
            EXPECT_EQ(*data, *c.data);
        } else {
            ASSERT_FALSE(data.has_value());
            EXPECT_EQ(data.error().kind(), c.data.error());
            EXPECT_FALSE(data.error().message().empty());
        }
    }
    EXPECT_EQ(ExportError(Kind::badDataURL).message(), "Invalid data URL");
    EXPECT_EQ(ExportError(Kind::downloadFailed).message(), "Failed to download remote asset");
    EXPECT_EQ(ExportError(Kind::cancelled).message(), "Export cancelled");
    EXPECT_EQ(ExportError(Kind::noTolms).message(), "No tolms to export");
    EXPECT_EQ(ExportError(Kind::writeFailed, "Disk full").message(), "Write failed: Disk full");
}

TEST(ItemExportData, DownloadsFromTheAssetServerAndRequiresSuccess) {
    TempDir workspace;
    workspace.writeFile("assets/a.png", "served png");
    LocalAssetServer server{{}};
    ASSERT_TRUE(server.start(workspace.path()).has_value());

    const auto served = item(Tolm::Kind::image, server.assetURL("a.png"));
    EXPECT_EQ(exportFilename(served), "a.png");
    EXPECT_EQ(tolmData(served), "served png");

    const auto missing = tolmData(item(Tolm::Kind::image, server.assetURL("missing.png")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), Kind::downloadFailed);

    const auto refused = tolmData(item(Tolm::Kind::image, fmt::format("http://127.0.0.1:{}/a.png", server.port())));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Kind::downloadFailed);
}

// A download succeeds by the one rule of the HTTP layer: any status of the 2xx class.
TEST(ItemExportData, AnySuccessStatusIsADownloadAndNothingElseIs) {
    testing::FakeHttpServer remote;
    for (const int status : {200, 203, 299, 404, 500}) {
        SCOPED_TRACE(status);
        remote.answer("GET", "/pic.png", testing::Answer::text(status, "remote bytes"));
        const auto data = tolmData(item(Tolm::Kind::image, remote.baseUrl() + "/pic.png"));
        if (status < 300) {
            EXPECT_EQ(data, "remote bytes");
        } else {
            ASSERT_FALSE(data.has_value());
            EXPECT_EQ(data.error().kind(), Kind::downloadFailed);
        }
    }
}

TEST(ItemExportFolder, NumbersSeveralItemsAndReplacesOldFiles) {
    TempDir folder;
    folder.writeFile("1_clip.mp4", "old");
    const std::vector<Tolm> two{item(Tolm::Kind::video, "data:video/mp4;base64," + platform::base64Encode("one")),
                                item(Tolm::Kind::video, "data:video/mp4;base64," + platform::base64Encode("two"))};
    const auto result = exportToFolder(two, folder.path(), false);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->written, (std::vector{folder / "1_clip.mp4", folder / "2_clip.mp4"}));
    EXPECT_TRUE(result->failed.empty());
    EXPECT_EQ(fileContents(folder / "1_clip.mp4"), "one");
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"1_clip.mp4", "2_clip.mp4"}));

    const auto single = exportToFolder({item(Tolm::Kind::text, "hi")}, folder.path(), false);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->written, std::vector{folder / "export.txt"});
}

TEST(ItemExportFolder, ReportsFailedItemsAndGoesOn) {
    TempDir folder;
    const std::vector<Tolm> tolms{item(Tolm::Kind::image, "data:image/png;base64,@@"), item(Tolm::Kind::text, "kept"),
                                  item(Tolm::Kind::shape, "shape:geo")};
    ::testing::internal::CaptureStdout();
    const auto result = exportToFolder(tolms, folder.path(), false);
    const auto printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->written, std::vector{folder / "2_export.txt"});
    ASSERT_EQ(result->failed.size(), 2u);
    EXPECT_EQ(result->failed[0].first, 0u);
    EXPECT_EQ(result->failed[0].second.kind(), Kind::badDataURL);
    EXPECT_EQ(result->failed[1].first, 2u);
    EXPECT_THAT(printed, ::testing::StartsWith("[Export] 2 item(s) failed: [\"Invalid data URL\", \""));

    ::testing::internal::CaptureStdout();
    const auto none = exportToFolder({tolms[0], tolms[2]}, folder.path(), false);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::StartsWith("[Export] 2 item(s) failed:"));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind(), Kind::badDataURL);

    const auto empty = exportToFolder({}, folder.path(), true);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind(), Kind::noTolms);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"2_export.txt"});
}

TEST(ItemExportFolder, AFailedWriteIsReportedAndDestroysNothing) {
    TempDir folder;
    folder.writeFile("1_export.txt/kept.txt", "kept");  // a folder holding a file where the export goes
    const auto outcomes = writeTolms({item(Tolm::Kind::text, "a"), item(Tolm::Kind::text, "b")}, folder.path(), false);
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_FALSE(outcomes[0].has_value());
    EXPECT_EQ(outcomes[0].error().kind(), Kind::writeFailed);
    EXPECT_THAT(outcomes[0].error().message(), ::testing::StartsWith("Write failed: "));
    EXPECT_EQ(fileContents(folder / "1_export.txt/kept.txt"), "kept");
    ASSERT_TRUE(outcomes[1].has_value());
    EXPECT_EQ(fileContents(*outcomes[1]), "b");
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"1_export.txt", "2_export.txt"}));

    // A chosen folder that is a file: every item fails on its own, none as a cancellation.
    const auto notAFolder = folder.writeFile("plain", "x");
    const auto result = exportToFolder({item(Tolm::Kind::text, "a")}, notAFolder, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::writeFailed);
    EXPECT_EQ(fileContents(notAFolder), "x");
}

TEST(ItemExportFolder, WritesATimelineIntoATimestampedSubfolder) {
    TempDir folder;
    const std::vector<Tolm> tolms{item(Tolm::Kind::image, "data:image/png;base64," + platform::base64Encode("p")),
                                  item(Tolm::Kind::image, "data:,@@"), item(Tolm::Kind::text, "t")};
    const auto result = exportToFolder(tolms, folder.path(), true);
    ASSERT_TRUE(result.has_value());
    const auto subfolders = filesIn(folder.path());
    ASSERT_EQ(subfolders.size(), 1u);
    EXPECT_TRUE(std::regex_match(subfolders[0], std::regex(R"(Kivoden Export \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})")));
    const auto target = folder / subfolders[0];
    EXPECT_EQ(filesIn(target), (std::vector<std::string>{"1_image.png", "3_export.txt", "timeline.xml"}));
    const auto timeline = fileContents(target / "timeline.xml");
    EXPECT_THAT(timeline, ::testing::HasSubstr("<pathurl>" + fileURL(target / "1_image.png") + "</pathurl>"));
    EXPECT_THAT(timeline, ::testing::HasSubstr("<pathurl>" + fileURL(target / "3_export.txt") + "</pathurl>"));
    EXPECT_THAT(timeline, ::testing::HasSubstr(R"(<clipitem id="clipitem-2">)"));
    EXPECT_THAT(timeline, ::testing::Not(::testing::HasSubstr(R"(<clipitem id="clipitem-3">)")));
    EXPECT_THAT(timeline, ::testing::HasSubstr("    <duration>300</duration>"));
}

// Stands in for the document picker's choosers: records what was asked and answers when told to.
struct FakePanels : ExportPanels {
    std::vector<std::string> saveNames;
    int folderPanels = 0;
    FileAnswer fileAnswer;
    FolderAnswer folderAnswer;
    std::optional<ExportError> refusal;

    std::expected<void, ExportError> presentSavePanel(const std::string& name, FileAnswer answer) override {
        if (refusal) return std::unexpected(*refusal);
        saveNames.push_back(name);
        fileAnswer = std::move(answer);
        return {};
    }
    std::expected<void, ExportError> presentFolderPanel(FolderAnswer answer) override {
        if (refusal) return std::unexpected(*refusal);
        ++folderPanels;
        folderAnswer = std::move(answer);
        return {};
    }
};

using Outcome = std::expected<ExportResult, ExportError>;

struct ItemExportFlow : ::testing::Test {
    TempDir folder;
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
    std::optional<Outcome> outcome;

    void SetUp() override { platform::MainThread::initialize(); }

    void start(std::vector<Tolm> tolms, std::optional<ExportDestination> destination = std::nullopt,
               std::stop_token stop = {}) {
        outcome.reset();
        exportTolms(
            std::move(tolms), destination.value_or(ExportDestination::interactive(panels)),
            [this](Outcome result) { outcome.emplace(std::move(result)); }, stop);
        EXPECT_FALSE(outcome.has_value()) << "answered before returning";
    }
    // Waits until the export asks for a place (true) or ends without asking (false).
    bool waitForChooser() {
        EXPECT_TRUE(platform::MainThread::runUntil(
            [&] { return outcome.has_value() || panels->fileAnswer || panels->folderAnswer; }));
        return !outcome.has_value();
    }
    Outcome finish() {
        EXPECT_TRUE(platform::MainThread::runUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::unexpected(ExportError(Kind::network, "no answer")));
    }
    void answerFile(std::optional<fs::path> file) { std::exchange(panels->fileAnswer, nullptr)(std::move(file)); }
    void answerFolder(std::optional<ExportPanels::FolderChoice> choice) {
        std::exchange(panels->folderAnswer, nullptr)(std::move(choice));
    }
};

TEST_F(ItemExportFlow, AnEmptySelectionEndsBeforeAnyChooser) {
    for (auto destination :
         {ExportDestination::interactive(panels), ExportDestination::directory(folder.path(), true)}) {
        start({}, destination);
        const auto result = finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "No tolms to export");
    }
    EXPECT_TRUE(panels->saveNames.empty());
    EXPECT_EQ(panels->folderPanels, 0);
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

TEST_F(ItemExportFlow, OneItemGoesThroughTheSaveChooserUnderItsName) {
    const auto bytes = std::string("\x89PNG\r\n", 6);
    const Tolm image =
        item(Tolm::Kind::image, "data:image/png;base64," + platform::base64Encode(bytes), {{"filename", "Portrait"}});
    struct Case {
        std::string label;
        std::optional<fs::path> answer;
        std::optional<Kind> error;  // none: the file is written
    };
    const std::vector<Case> cases{
        {"chosen", folder / "chosen.png", std::nullopt},
        {"cancelled", std::nullopt, Kind::cancelled},
        // The chosen place cannot take the file: a failed write, not a cancelled chooser.
        {"unwritable", folder / "missing" / "x.png", Kind::writeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        panels->saveNames.clear();
        start({image});
        ASSERT_TRUE(waitForChooser());
        EXPECT_EQ(panels->saveNames, std::vector<std::string>{"Portrait.png"});
        EXPECT_EQ(panels->folderPanels, 0);
        answerFile(c.answer);
        const auto result = finish();
        if (!c.error) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->written, std::vector{*c.answer});
            EXPECT_TRUE(result->failed.empty());
            EXPECT_EQ(fileContents(*c.answer), bytes);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), *c.error);
        }
    }
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"chosen.png"});
}

TEST_F(ItemExportFlow, AnItemThatCannotBeReadEndsBeforeTheSaveChooser) {
    const std::vector<std::pair<Tolm, Kind>> cases{
        {item(Tolm::Kind::image, "data:image/png;base64,@@@"), Kind::badDataURL},
        {item(Tolm::Kind::shape, "shape:geo"), Kind::fileSystem},
        {item(Tolm::Kind::video, ""), Kind::fileSystem},
    };
    for (const auto& [tolm, kind] : cases) {
        SCOPED_TRACE(tolm.dataRef);
        start({tolm});
        EXPECT_FALSE(waitForChooser());
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error().kind(), kind);
    }
    EXPECT_TRUE(panels->saveNames.empty());
}

TEST_F(ItemExportFlow, AChooserThatCannotBeShownPassesItsErrorOn) {
    panels->refusal = ExportError(Kind::documentPicker, "Another file operation is already in progress.");
    for (const auto& tolms : {std::vector{item(Tolm::Kind::text, "a")},
                              std::vector{item(Tolm::Kind::text, "a"), item(Tolm::Kind::text, "b")}}) {
        start(tolms);
        const auto result = finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *panels->refusal);
    }
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

TEST_F(ItemExportFlow, SeveralItemsGoIntoTheChosenFolderAsTheCheckBoxSays) {
    const std::vector<Tolm> tolms{item(Tolm::Kind::text, "first"),
                                  item(Tolm::Kind::image, "data:image/png;base64," + platform::base64Encode("p"))};
    const auto plain = folder / "plain";
    const auto withTimeline = folder / "timeline";
    fs::create_directories(plain);
    fs::create_directories(withTimeline);

    start(tolms);
    ASSERT_TRUE(waitForChooser());
    EXPECT_EQ(panels->folderPanels, 1);
    EXPECT_TRUE(panels->saveNames.empty());
    answerFolder(ExportPanels::FolderChoice{plain, false});
    auto result = finish();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->written, (std::vector{plain / "1_export.txt", plain / "2_image.png"}));
    EXPECT_EQ(filesIn(plain), (std::vector<std::string>{"1_export.txt", "2_image.png"}));

    start(tolms);
    ASSERT_TRUE(waitForChooser());
    answerFolder(ExportPanels::FolderChoice{withTimeline, true});
    result = finish();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto subfolders = filesIn(withTimeline);
    ASSERT_EQ(subfolders.size(), 1u);
    EXPECT_THAT(subfolders[0], ::testing::StartsWith("Kivoden Export "));
    EXPECT_EQ(filesIn(withTimeline / subfolders[0]),
              (std::vector<std::string>{"1_export.txt", "2_image.png", "timeline.xml"}));

    start(tolms);
    ASSERT_TRUE(waitForChooser());
    answerFolder(std::nullopt);
    result = finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Export cancelled");
}

TEST_F(ItemExportFlow, FailedItemsOfAChosenFolderAreReported) {
    const auto broken = item(Tolm::Kind::image, "data:image/png;base64,@@");
    const auto geo = item(Tolm::Kind::shape, "shape:geo");

    ::testing::internal::CaptureStdout();
    start({broken, item(Tolm::Kind::text, "kept"), geo});
    ASSERT_TRUE(waitForChooser());
    answerFolder(ExportPanels::FolderChoice{folder.path(), false});
    auto result = finish();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::StartsWith("[Export] 2 item(s) failed: [\"Invalid data URL\", \""));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->written, std::vector{folder / "2_export.txt"});
    ASSERT_EQ(result->failed.size(), 2u);
    EXPECT_EQ(result->failed[0], std::pair(std::size_t{0}, ExportError(Kind::badDataURL)));
    EXPECT_EQ(result->failed[1].first, 2u);
    EXPECT_THAT(result->failureSummary(), ::testing::StartsWith("2 item(s) failed: [\"Invalid data URL\", \""));

    // Nothing written is a failure, not an empty success.
    ::testing::internal::CaptureStdout();
    start({broken, geo});
    ASSERT_TRUE(waitForChooser());
    answerFolder(ExportPanels::FolderChoice{folder.path(), false});
    result = finish();
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::badDataURL);
}

TEST_F(ItemExportFlow, AStoppedExportShowsNoChooser) {
    std::stop_source stopped;
    stopped.request_stop();
    for (const auto& tolms : {std::vector{item(Tolm::Kind::text, "a")},
                              std::vector{item(Tolm::Kind::text, "a"), item(Tolm::Kind::text, "b")}}) {
        start(tolms, std::nullopt, stopped.get_token());
        const auto result = finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), Kind::cancelled);
    }
    EXPECT_TRUE(panels->saveNames.empty());
    EXPECT_EQ(panels->folderPanels, 0);
}

TEST_F(ItemExportFlow, AFolderDestinationAsksNothing) {
    start({item(Tolm::Kind::text, "a"), item(Tolm::Kind::text, "b")},
          ExportDestination::directory(folder.path(), false));
    const auto result = finish();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->written, (std::vector{folder / "1_export.txt", folder / "2_export.txt"}));
    EXPECT_EQ(panels->folderPanels, 0);
    EXPECT_TRUE(panels->saveNames.empty());
}

}  // namespace
}  // namespace tamsel::workspace
