// Every way the desktop asks the application to end keeps what was drawn: the quit waits for the
// canvas's save, so an edit made a moment before is in the collection file once the process is
// gone. A save that fails keeps the window open instead of dropping the edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace page = canvas::page;
namespace functions = canvas::page::functions;

constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::string placeImage(AppDriver& app, double x) {
    const functions::KivoCreateTldrawImageShape::Arguments arguments{
        .source = {.type = page::AssetSourceType::dataUrl,
                   .src = std::string("data:image/png;base64,") + kPixel,
                   .mimeType = "image/png"},
        .name = "kept.png",
        .x = x,
        .y = 80,
        .width = 320,
        .height = 200,
        .interactionId = platform::Uuid::random(),
        .isPlaceholder = false,
        .placeholderSized = false,
        .parentId = std::nullopt,
        .pageId = std::nullopt};
    std::string error;
    const auto answer = app.call(std::string(functions::KivoCreateTldrawImageShape::kName), arguments.toJson().dump(),
                                 kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(*answer).get<std::string>() : std::string();
}

// The collection file that holds the shape, read as a whole JSON document.
std::optional<fs::path> fileHolding(const TempDir& home, const std::string& shapeId) {
    const auto file = collectionFileHolding(home.path(), shapeId);
    if (file) {
        EXPECT_FALSE(json::parse(platform::readFile(*file).value_or(""), nullptr, false).is_discarded())
            << "incomplete file " << *file;
    }
    return file;
}

enum class QuitRequest { quitAction, sigterm, sigint };

class QuitWithEdits : public ::testing::TestWithParam<QuitRequest> {};

TEST_P(QuitWithEdits, TheEditMadeJustBeforeIsInTheFileWhenTheProcessIsGone) {
    TempDir home;
    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const std::string shapeId = placeImage(app, 120);
    ASSERT_FALSE(shapeId.empty());
    // At once, well inside the pause after an edit before its own save starts.
    switch (GetParam()) {
        case QuitRequest::quitAction: {
            std::string error;
            ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
            break;
        }
        case QuitRequest::sigterm:
            ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
            break;
        case QuitRequest::sigint:
            ASSERT_EQ(kill(app.pid(), SIGINT), 0);
            break;
    }
    EXPECT_EQ(app.waitForExit(10s), 0);
    EXPECT_TRUE(fileHolding(home, shapeId)) << "the edit is not in the collection file";
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, QuitWithEdits,
                         ::testing::Values(QuitRequest::quitAction, QuitRequest::sigterm, QuitRequest::sigint),
                         [](const auto& info) {
                             switch (info.param) {
                                 case QuitRequest::quitAction:
                                     return "CtrlQ";
                                 case QuitRequest::sigterm:
                                     return "Sigterm";
                                 case QuitRequest::sigint:
                                     return "Sigint";
                             }
                             return "";
                         });

TEST(QuitFailure, AFailedSaveKeepsTheWindowAndALaterQuitSaves) {
    TempDir home;
    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const std::string first = placeImage(app, 120);
    std::optional<fs::path> file;
    for (int attempt = 0; attempt < 200 && !file; ++attempt) {
        ASSERT_TRUE(app.waitForEvent("canvasSaved", 30s)) << "no save after the edit";
        file = fileHolding(home, first);
    }
    ASSERT_TRUE(file);
    // The collection's file becomes a folder: no save can replace it.
    const std::string saved = platform::readFile(*file).value();
    fs::remove(*file);
    fs::create_directories(*file / "blocker");

    const std::string second = placeImage(app, 520);
    std::string error;
    ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
    const auto abandoned = app.waitForEvent("quitAbandoned", 20s);
    ASSERT_TRUE(abandoned) << "the failed save was not reported";
    EXPECT_EQ(json::parse(*abandoned)["reason"], "saveFailed");
    EXPECT_EQ(app.waitForExit(2s), std::nullopt) << "the application ended with the edit unsaved";
    EXPECT_TRUE(app.settingsState(10s, &error)) << error;  // still answering

    fs::remove_all(*file);
    EXPECT_EQ(app.quit(20s), 0);
    const auto holding = fileHolding(home, second);
    ASSERT_TRUE(holding) << "the later quit did not save the edit";
    EXPECT_EQ(*holding, *file);
}

}  // namespace
}  // namespace tamsel::testing
