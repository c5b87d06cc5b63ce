// Typing into a text the moment it is started, through the display server's pointer and keyboard as
// a person does: a double click on the empty canvas and the keys at once, with no pause for the
// editor to catch up. Every key must land in the text, none may become a canvas shortcut.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The words of a shape's rich text, its paragraphs one after another.
void collectText(const json& node, std::string& text) {
    if (node.is_object()) {
        if (node.contains("text") && node["text"].is_string()) text += node["text"].get<std::string>();
        if (node.contains("content")) collectText(node["content"], text);
    } else if (node.is_array()) {
        for (const json& child : node) collectText(child, text);
    }
}

// The bodies of the page's messages of that name that arrived so far.
std::vector<std::string> arrived(AppDriver& app, const std::string& name) {
    std::vector<std::string> bodies;
    while (auto body = app.waitForMessage(name, 200ms)) bodies.push_back(*body);
    return bodies;
}

TEST(TextTyping, KeysTypedTheMomentATextIsStartedAllLandInIt) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
    arrived(app, "toolChanged");
    arrived(app, "editingStateChanged");

    // Places on a grid clear of the toolbars at the left and the bottom and of the style panel at
    // the top right, far enough apart that no double click lands on an earlier text.
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const double across = 0.2 + 0.12 * (round % 5);
        const double down = 0.15 + 0.18 * (round / 5);
        // The pointer rests there first, as a person's does before a double click.
        ASSERT_TRUE(xClickAt(app, "contentView", across, down, 0));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(xClickAt(app, "contentView", across, down, 2));
        xType("a b c");
        xPress({XK_Escape});
        // The next text begins once this one has ended; a text that never began is told at the end.
        while (const auto editing = app.waitForMessage("editingStateChanged", 10s)) {
            if (*editing == "false") break;
        }
    }

    const json store = canvasStore(app);
    std::string page;
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") == "page" && record.value("name", "") == "Road") page = id;
    }
    ASSERT_FALSE(page.empty());
    std::vector<std::string> texts;
    std::vector<std::string> others;
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") != "shape" || record.value("parentId", "") != page) continue;
        if (record.value("type", "") != "text") {
            others.push_back(record.value("type", ""));
            continue;
        }
        std::string text;
        collectText(record["props"]["richText"], text);
        texts.push_back(text);
    }
    EXPECT_EQ(texts, std::vector<std::string>(kRounds, "a b c"));
    EXPECT_EQ(others, std::vector<std::string>()) << "keys became tools that drew";
    for (const std::string& tool : arrived(app, "toolChanged")) EXPECT_EQ(tool, "\"select\"");
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "texts-typed-at-once"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace tamsel::testing
