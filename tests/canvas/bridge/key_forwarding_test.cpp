// The keys the web view hands to the editor instead of handling them itself, and the modifier keys
// of the provenance view. Against a page that records its calls.

#include "canvas/bridge/key_forwarding.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "canvas/bridge/web_view_test_support.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kNone = static_cast<GdkModifierType>(0);

class KeyForwardingTest : public testing::RecordingPageCanvasTest {
protected:
    KeyForwarding& keys() { return coordinator.keyForwarding(); }
    void editingText(bool editing) {
        coordinator.channel().receive(page::messages::EditingStateChanged::kName, editing ? "true" : "false");
    }
};

// Only the arrows: whether the space bar types a blank or pans the canvas is the page's to decide
// when the key reaches it, whatever the page reported last about its editing.
TEST_F(KeyForwardingTest, ArrowsGoToTheEditorAndEveryOtherKeyToTheWebView) {
    struct Case {
        std::string name;
        guint keyval;
        GdkModifierType state;
        // What the page reported last.
        bool editing;
        // The arguments of the page call; null: the key takes the web view's own path.
        json sent;
    };
    const auto dispatched = [](std::string key, std::string code, int keyCode, bool shift, bool alt, bool meta,
                               bool ctrl) {
        return json::array({"kivoDispatchKeyEvent", key, code, keyCode, shift, alt, meta, ctrl, false, "keydown"});
    };
    const std::vector<Case> cases = {
        {"left while editing text", GDK_KEY_Left, kNone, true,
         dispatched("ArrowLeft", "ArrowLeft", 37, false, false, false, false)},
        {"up", GDK_KEY_Up, kNone, false, dispatched("ArrowUp", "ArrowUp", 38, false, false, false, false)},
        {"right with every modifier", GDK_KEY_Right,
         static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_CONTROL_MASK), false,
         dispatched("ArrowRight", "ArrowRight", 39, true, true, true, true)},
        {"keypad down", GDK_KEY_KP_Down, GDK_CONTROL_MASK, false,
         dispatched("ArrowDown", "ArrowDown", 40, false, false, false, true)},
        {"space outside text", GDK_KEY_space, kNone, false, nullptr},
        {"space with shift outside text", GDK_KEY_space, GDK_SHIFT_MASK, false, nullptr},
        {"space while editing text", GDK_KEY_space, kNone, true, nullptr},
        {"tab", GDK_KEY_Tab, kNone, false, nullptr},
        {"return", GDK_KEY_Return, kNone, false, nullptr},
        {"a letter", GDK_KEY_a, kNone, false, nullptr},
        {"a function key", GDK_KEY_F5, kNone, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editingText(c.editing);
        EXPECT_EQ(keys().keyPressed(c.keyval, c.state), !c.sent.is_null());
        keys().keyReleased(c.keyval, c.state);
        if (c.sent.is_null()) {
            EXPECT_EQ(callsWithin(100ms), json::array());
            continue;
        }
        json released = c.sent;
        released[9] = "keyup";
        EXPECT_EQ(callsUntil("kivoDispatchKeyEvent"), json::array({c.sent, released}));
    }
}

TEST_F(KeyForwardingTest, AHeldKeyRepeats) {
    for (int i = 0; i < 3; ++i) keys().keyPressed(GDK_KEY_Left, kNone);
    keys().keyReleased(GDK_KEY_Left, kNone);
    keys().keyPressed(GDK_KEY_Left, kNone);
    json repeats = json::array();
    ASSERT_TRUE(platform::MainThread::runUntil(
        [&] {
            for (const json& call : pageCalls()) repeats.push_back(json::array({call[8], call[9]}));
            return repeats.size() >= 5;
        },
        30s));
    EXPECT_EQ(repeats, json::parse(R"([[false,"keydown"],[true,"keydown"],[true,"keydown"],[false,"keyup"],)"
                                   R"([false,"keydown"]])"));
}

// The page hears of a press before it gets the press itself, which can come after the keys typed
// next: the primary button only, whose presses begin texts.
TEST_F(KeyForwardingTest, ThePageIsToldOfEachPressOfThePrimaryButton) {
    for (const guint button : {GDK_BUTTON_SECONDARY, GDK_BUTTON_MIDDLE, GDK_BUTTON_PRIMARY, GDK_BUTTON_PRIMARY})
        keys().buttonPressed(button);
    json calls = callsUntil("kivoPointerPressed");
    for (const json& call : callsWithin(200ms)) calls.push_back(call);
    const json told = json::array({"kivoPointerPressed"});
    EXPECT_EQ(calls, json::array({told, told}));
}

TEST_F(KeyForwardingTest, ControlAndAltSetTheProvenanceViewOnlyWhenTheyChange) {
    // The mode sent after each state of the modifier keys; none: nothing is sent.
    const std::vector<std::pair<GdkModifierType, std::optional<json>>> steps = {
        {GDK_CONTROL_MASK, "provenance"},
        {static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_ALT_MASK), "source"},
        {static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK), std::nullopt},
        {GDK_ALT_MASK, json(nullptr)},
        {kNone, json(nullptr)},
        {GDK_SHIFT_MASK, std::nullopt},
    };
    for (const auto& [state, mode] : steps) {
        SCOPED_TRACE(static_cast<int>(state));
        keys().modifiersChanged(state);
        if (!mode) {
            EXPECT_EQ(callsWithin(100ms), json::array());
            continue;
        }
        EXPECT_EQ(callsUntil("kivoSetProvenanceMode"), json::array({json::array({"kivoSetProvenanceMode", *mode})}));
    }
    EXPECT_FALSE(coordinator.controlKeyIsDown);
    EXPECT_FALSE(coordinator.optionKeyIsDown);
}

}  // namespace
}  // namespace tamsel::canvas
