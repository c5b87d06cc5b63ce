// Typing into a text the moment it is started, through the display server's pointer and keyboard as
// a person does, with no pause for the editor to catch up: a double click on the empty canvas, a
// click of the text or note tool, Enter on a selected shape. Each is followed at once by one of the
// keys a person uses while typing (Escape, undo, select all and delete, paste, the arrows, Shift+Home).
// Every key must land in the text in the order typed, none may become a canvas shortcut. Each place
// is played with the page's process stopped across the whole gesture, so that every key is there
// before the page takes the click, and again on a page kept busy by other processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/process_activity.hpp"
#include "support/busy_machine.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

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

// How the text is started.
enum class Start { doubleClick, textTool, noteTool, enterOnShape };

// What the person does right after typing, and what the text reads then.
struct FollowUp {
    const char* name;
    std::function<void()> keys;
    std::function<std::string(const std::string& typed)> reads;
};

const std::string kPasted = "Z";

std::vector<FollowUp> followUps() {
    return {
        {"Escape", [] { xPress({XK_Escape}); }, [](const std::string& typed) { return typed; }},
        // The text's own undo takes the typing back (all of it, or its last burst).
        {"Ctrl+Z",
         [] {
             xPress({XK_Control_L, XK_z});
         },
         [](const std::string&) { return std::string("<undone>"); }},
        {"Ctrl+A Delete",
         [] {
             xPress({XK_Control_L, XK_a});
             xPress({XK_Delete});
         },
         [](const std::string&) { return std::string(); }},
        {"Ctrl+V",
         [] {
             xPress({XK_Control_L, XK_v});
         },
         [](const std::string& typed) { return typed + kPasted; }},
        {"Left Left X",
         [] {
             xPress({XK_Left});
             xPress({XK_Left});
             xPress({XK_Shift_L, XK_X});
         },
         [](const std::string& typed) {
             return typed.substr(0, typed.size() - 2) + "X" + typed.substr(typed.size() - 2);
         }},
        {"Shift+Home Delete",
         [] {
             xPress({XK_Shift_L, XK_Home});
             xPress({XK_Delete});
         },
         [](const std::string&) { return std::string(); }},
    };
}

struct Tool {
    const char* key;
    const char* name;
};

struct Row {
    Start start;
    const char* typed;
    const char* shape;         // the type of shape the text is in
    std::optional<Tool> tool;  // the tool chosen before each place, none for the select tool
};

// The shapes of the page named "Road": their type and, for those with a text, what it reads.
std::vector<std::string> roadShapes(AppDriver& app) {
    const json store = canvasStore(app);
    std::string pageId;
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") == "page" && record.value("name", "") == "Road") pageId = id;
    }
    std::vector<std::string> shapes;
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") != "shape" || record.value("parentId", "") != pageId) continue;
        std::string text;
        if (record["props"].contains("richText")) collectText(record["props"]["richText"], text);
        shapes.push_back(record.value("type", "") + (text.empty() ? "" : " " + text));
    }
    std::sort(shapes.begin(), shapes.end());
    return shapes;
}

class TextTyping : public ::testing::TestWithParam<Row> {};

// Every tool the page reported, kept as they are waited for.
struct Tools {
    std::vector<std::string> seen;
    // Waits until the page reports that tool.
    bool waitFor(AppDriver& app, const std::string& tool) {
        while (const auto body = app.waitForMessage("toolChanged", 10s)) {
            seen.push_back(*body);
            if (*body == "\"" + tool + "\"") return true;
        }
        return false;
    }
    void collect(AppDriver& app) {
        for (std::string& body : arrived(app, "toolChanged")) seen.push_back(std::move(body));
    }
};

void playPlace(AppDriver& app, Tools& tools, const Row& row, const FollowUp& followUp, double across, double down,
               pid_t page, bool freeze) {
    if (row.tool) {
        xPress({XStringToKeysym(row.tool->key)});
        ASSERT_TRUE(tools.waitFor(app, row.tool->name)) << "the tool was not chosen";
    }
    if (row.start == Start::enterOnShape) {
        // A rectangle drawn there is selected once drawn.
        ASSERT_TRUE(xClickAt(app, "contentView", across, down, 0));
        Display* display = testDisplay();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeRelativeMotionEvent(display, 40, 30, CurrentTime);
        XTestFakeRelativeMotionEvent(display, 40, 30, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(tools.waitFor(app, "select")) << "the shape was not drawn";
    } else if (row.start == Start::doubleClick) {
        // The pointer rests there first, as a person's does before a double click.
        ASSERT_TRUE(xClickAt(app, "contentView", across, down, 0));
        std::this_thread::sleep_for(300ms);
    }
    {
        std::optional<FrozenProcess> frozen;
        if (freeze) frozen.emplace(page);
        switch (row.start) {
            case Start::doubleClick:
                ASSERT_TRUE(xClickAt(app, "contentView", across, down, 2));
                break;
            case Start::textTool:
            case Start::noteTool:
                ASSERT_TRUE(xClickAt(app, "contentView", across, down, 1));
                break;
            case Start::enterOnShape:
                xPress({XK_Return});
                break;
        }
        xType(row.typed);
        followUp.keys();
        if (std::string(followUp.name) != "Escape") xPress({XK_Escape});
        if (freeze) std::this_thread::sleep_for(1s);
    }
    // The next text begins once this one has ended; a text that never began is told at the end.
    while (const auto editing = app.waitForMessage("editingStateChanged", 15s)) {
        if (*editing == "false") break;
    }
    // Escape on a shape whose label was edited leaves it selected: the next place starts clear.
    xPress({XK_Escape});
    std::this_thread::sleep_for(150ms);
}

TEST_P(TextTyping, EveryKeyTypedTheMomentATextIsStartedLandsInItInOrder) {
    const Row& row = GetParam();
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
    std::string error;
    // Small enough that a note or a rectangle at one place never covers the next.
    ASSERT_TRUE(app.call("tldrawSetZoom", "[50]", kPageAnswerLimit, &error)) << error;
    Tools tools;
    tools.collect(app);
    tools.seen.clear();
    arrived(app, "editingStateChanged");
    const auto pages = platform::descendantsNamed(app.pid(), "WebKitWebProces");
    ASSERT_EQ(pages.size(), 1u);
    XClipboardOwner clipboard(
        {{"UTF8_STRING", kPasted}, {"text/plain;charset=utf-8", kPasted}, {"text/plain", kPasted}});
    ASSERT_TRUE(clipboard.owns());
    // A click on the empty canvas gives it the keyboard, as a person's first click does.
    ASSERT_TRUE(xClickAt(app, "contentView", 0.9, 0.9, 1));
    std::this_thread::sleep_for(500ms);

    // Places on a grid clear of the toolbars at the left and the bottom and of the style panel at
    // the top right, far enough apart that no gesture lands on an earlier text.
    constexpr int kFrozenPlaces = 20;
    constexpr int kBusyPlaces = 6;
    const std::vector<FollowUp> after = followUps();
    const std::string typed = row.typed;
    std::vector<std::string> before = roadShapes(app);
    for (int place = 0; place < kFrozenPlaces + kBusyPlaces; ++place) {
        const bool frozen = place < kFrozenPlaces;
        const int cell = frozen ? place : place - kFrozenPlaces;
        const FollowUp& followUp = after[place % after.size()];
        const std::string where =
            std::string(frozen ? "frozen" : "busy") + " place " + std::to_string(cell) + ", then " + followUp.name;
        SCOPED_TRACE(where);
        const double across = 0.2 + 0.12 * (cell % 5) + (frozen ? 0.0 : 0.06);
        const double down = 0.15 + 0.18 * (cell / 5) + (frozen ? 0.0 : 0.09);
        {
            const BusyMachine busy(!frozen);
            ASSERT_NO_FATAL_FAILURE(playPlace(app, tools, row, followUp, across, down, pages[0], frozen));
        }
        // What the place left: no shape changed or went, and the one it made reads what was typed.
        const std::vector<std::string> now = roadShapes(app);
        std::vector<std::string> added;
        std::vector<std::string> gone;
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
        std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(gone));
        before = now;
        EXPECT_EQ(gone, std::vector<std::string>()) << where;
        const std::string reads = followUp.reads(typed);
        const std::string shape = row.shape;
        if (reads == "<undone>") {
            // The text's own undo took back its typing: all of it, or its last burst.
            ASSERT_LE(added.size(), 1u) << where << ": " << json(added).dump();
            if (!added.empty()) {
                const std::string text = added[0].substr(std::min(added[0].size(), shape.size() + 1));
                EXPECT_TRUE(added[0].starts_with(shape) && text != typed && typed.starts_with(text))
                    << where << ": " << added[0];
            } else {
                EXPECT_EQ(shape, "text") << where << ": a shape was undone with its typing";
            }
            continue;
        }
        // An empty text is removed when its editing ends; a shape keeps its empty label.
        const std::vector<std::string> expected =
            reads.empty() && shape == "text" ? std::vector<std::string>()
                                             : std::vector<std::string>{reads.empty() ? shape : shape + " " + reads};
        EXPECT_EQ(added, expected) << where;
    }
    tools.collect(app);
    const std::set<std::string> chosen = {"\"select\"", "\"text\"", "\"note\"", "\"geo\""};
    for (const std::string& tool : tools.seen) EXPECT_TRUE(chosen.contains(tool)) << tool;
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), std::string("typed-") + row.shape), kPageAnswerLimit));
    EXPECT_EQ(app.quit(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, TextTyping,
                         ::testing::Values(Row{Start::doubleClick, "a b c", "text", std::nullopt},
                                           Row{Start::textTool, "hello world", "text", Tool{"t", "text"}},
                                           Row{Start::noteTool, "make it snowy", "note", Tool{"n", "note"}},
                                           Row{Start::enterOnShape, "label", "geo", Tool{"r", "geo"}}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             switch (info.param.start) {
                                 case Start::doubleClick:
                                     return std::string("DoubleClick");
                                 case Start::textTool:
                                     return std::string("TextTool");
                                 case Start::noteTool:
                                     return std::string("NoteTool");
                                 case Start::enterOnShape:
                                     return std::string("EnterOnShape");
                             }
                             return std::string();
                         });

// Steps back through a prompt, a pasted picture and a text still being typed, one Ctrl+Z at a time,
// until the page is empty, and forward again with Ctrl+Shift+Z. A key that changes nothing would
// leave the person stuck in the middle of the history.
TEST(UndoWalk, EveryUndoTakesOneStepBackThroughTextsAndPicturesAndRedoWalksToTheEnd) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
    arrived(app, "editingStateChanged");
    const auto untilEditing = [&](const char* state) {
        while (const auto editing = app.waitForMessage("editingStateChanged", 15s)) {
            if (*editing == state) return true;
        }
        return false;
    };

    ASSERT_TRUE(xClickAt(app, "contentView", 0.3, 0.3, 0));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(xClickAt(app, "contentView", 0.3, 0.3, 2));
    xType("a red fox");
    xPress({XK_Escape});
    ASSERT_TRUE(untilEditing("false"));
    {
        // A picture copied in another program, pasted onto the canvas.
        const XClipboardOwner copied({{"image/png", pngBytes(64, 48, {200, 40, 40, 255})}});
        ASSERT_TRUE(copied.owns());
        xClickAt(app, "contentView", 0.6, 0.6, 1);
        // The application learns what the clipboard offers a moment after another program took it.
        std::this_thread::sleep_for(1s);
        xPress({XK_Control_L, XK_v});
        for (int wait = 0; wait < 60 && roadShapes(app).size() < 2; ++wait) std::this_thread::sleep_for(500ms);
        ASSERT_EQ(roadShapes(app), (std::vector<std::string>{"image", "text a red fox"}))
            << "the picture was not pasted";
    }
    xPress({XK_Escape});
    arrived(app, "editingStateChanged");
    ASSERT_TRUE(xClickAt(app, "contentView", 0.3, 0.7, 0));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(xClickAt(app, "contentView", 0.3, 0.7, 2));
    ASSERT_TRUE(untilEditing("true"));
    xType("snow");
    std::this_thread::sleep_for(1s);
    const std::vector<std::string> full = roadShapes(app);
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "undo-walk-start"), kPageAnswerLimit));
    ASSERT_EQ(full, (std::vector<std::string>{"image", "text a red fox", "text snow"}));

    // Each Ctrl+Z takes a step back until the page holds nothing. A step may change what this does not
    // read (where a shape stands, what is selected), but two in a row that change nothing are a stall.
    std::vector<std::vector<std::string>> walk{full};
    int unchanged = 0;
    for (int step = 0; step < 16 && !walk.back().empty(); ++step) {
        xPress({XK_Control_L, XK_z});
        std::this_thread::sleep_for(700ms);
        walk.push_back(roadShapes(app));
        unchanged = walk[walk.size() - 1] == walk[walk.size() - 2] ? unchanged + 1 : 0;
        EXPECT_LT(unchanged, 2) << "Ctrl+Z " << step + 1 << " is stuck: " << json(walk).dump();
    }
    EXPECT_TRUE(walk.back().empty()) << json(walk).dump();

    // Ctrl+Shift+Z walks forward again to the picture and both texts.
    const auto allBack = [](const std::vector<std::string>& shapes) {
        return shapes.size() == 3 && shapes[0] == "image" && shapes[1].starts_with("text") &&
               std::count(shapes.begin(), shapes.end(), "text a red fox") == 1;
    };
    unchanged = 0;
    for (int step = 0; step < 16 && !allBack(walk.back()); ++step) {
        xPress({XK_Control_L, XK_Shift_L, XK_z});
        std::this_thread::sleep_for(700ms);
        walk.push_back(roadShapes(app));
        unchanged = walk[walk.size() - 1] == walk[walk.size() - 2] ? unchanged + 1 : 0;
        EXPECT_LT(unchanged, 2) << "Ctrl+Shift+Z " << step + 1 << " is stuck: " << json(walk).dump();
    }
    EXPECT_TRUE(allBack(walk.back())) << json(walk).dump();
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "undo-walked-back-and-forth"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace tamsel::testing
