// Two processes of the application on one home (two desktop sessions, two logins, or other
// application ids, where a second start does not hand over to the first): the collection one of
// them has open opens in the other without changes, the person there is told at once, and the
// other takes it over, with everything the first saved, once the first lets it go. No edit of
// either is lost.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
namespace functions = canvas::page::functions;

constexpr std::string_view kHeldElsewhere = "This collection is open in another Tamsel window";

// The texts of the page's text shapes.
std::vector<std::string> texts(AppDriver& app) {
    std::vector<std::string> found;
    for (const json& shape : shapesOfType(canvasStore(app), "text")) {
        const std::string dumped = shape["props"].dump();
        for (const char* text : {"first one", "first two", "refused here", "second one"}) {
            if (dumped.find(text) != std::string::npos) found.emplace_back(text);
        }
    }
    std::ranges::sort(found);
    return found;
}

bool heldElsewhereShown(AppDriver& app) {
    return std::ranges::any_of(toasts(app), [](const std::string& toast) { return toast.starts_with(kHeldElsewhere); });
}

// Polls `shown` until it is `wanted` or 30 s passed; the last answer.
bool waitForNotice(AppDriver& app, bool wanted) {
    bool shown = !wanted;
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        shown = heldElsewhereShown(app);
        if (shown == wanted) break;
        std::this_thread::sleep_for(200ms);
    }
    return shown;
}

TEST(SharedCollection, ASecondProcessOpensItWithoutChangesAndTakesItOverOnceTheFirstEnds) {
    TempDir home;
    const std::string ids = "com.tamsel.test.SharedCollection" + std::to_string(getpid());
    AppDriver::Options firstOptions{home.path(), {{"TAMSEL_AUTOMATION_APP_ID", ids + ".first"}}};
    AppDriver first(firstOptions);
    ASSERT_NO_FATAL_FAILURE(startAndLoad(first));
    placeText(first, "first one", 0);
    const auto file = waitForSaveHolding(first, home.path(), "first one");
    ASSERT_TRUE(file);

    AppDriver::Options secondOptions = firstOptions;
    secondOptions.environment["TAMSEL_AUTOMATION_APP_ID"] = ids + ".second";
    secondOptions.stderrName = "second-stderr.log";
    AppDriver second(secondOptions);
    ASSERT_NO_FATAL_FAILURE(startAndLoad(second));
    EXPECT_TRUE(waitForNotice(second, true)) << "the second window did not tell the collection is open elsewhere";
    EXPECT_TRUE(second.windowSnapshot(screenshotPath(home.path(), "collection-held-elsewhere"), kPageAnswerLimit));
    EXPECT_EQ(texts(second), std::vector<std::string>{"first one"});
    // The canvas takes no change while the other window holds the collection, and says so.
    const functions::KivoCreateTldrawTextShape::Arguments refused{
        .text = "refused here", .x = 200, .y = 300, .width = 300, .interactionId = platform::Uuid::random()};
    std::string error;
    EXPECT_FALSE(second.call(std::string(functions::KivoCreateTldrawTextShape::kName),
                             platform::jsonValueOf(refused).dump(), kPageAnswerLimit, &error));
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    EXPECT_EQ(texts(second), std::vector<std::string>{"first one"});

    placeText(first, "first two", 100);
    ASSERT_TRUE(waitForSaveHolding(first, home.path(), "first two"));
    EXPECT_EQ(first.quit(20s), 0);

    // The second takes the collection over as the first left it.
    ASSERT_TRUE(second.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the collection was not loaded again";
    EXPECT_EQ(texts(second), (std::vector<std::string>{"first one", "first two"}));
    EXPECT_FALSE(waitForNotice(second, false)) << "the notice stayed";
    placeText(second, "second one", 200);
    ASSERT_TRUE(waitForSaveHolding(second, home.path(), "second one"));
    EXPECT_EQ(second.quit(20s), 0);

    const std::string text = platform::readFile(*file).value_or("");
    for (const char* kept : {"first one", "first two", "second one"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " is not in the collection file";
    }
    EXPECT_EQ(text.find("refused here"), std::string::npos);
    const std::string said = platform::readFile(second.stderrPath()).value_or("");
    EXPECT_EQ(said.find("changed by another program"), std::string::npos) << "the processes wrote over each other";
}

}  // namespace
}  // namespace tamsel::testing
