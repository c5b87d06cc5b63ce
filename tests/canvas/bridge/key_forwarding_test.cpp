// What the page is told of the pointer, and the modifier keys of the provenance view. Against a page
// that records its calls. The keys' own road runs through the display: the end-to-end keyboard tests
// type through it.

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
};

// The page hears of each change of the primary button, numbered, before the web view hands it over;
// the other buttons are not counted.
TEST_F(KeyForwardingTest, ThePageIsToldOfEachChangeOfThePrimaryButtonInOrder) {
    for (int i = 0; i < 3; ++i) keys().buttonChanged();
    json calls = json::array();
    ASSERT_TRUE(platform::MainThread::runUntil(
        [&] {
            for (const json& call : pageCalls()) calls.push_back(call);
            return calls.size() >= 3;
        },
        30s));
    EXPECT_EQ(calls, json::parse(R"([["kivoInputForwarded","pointer",1],["kivoInputForwarded","pointer",2],)"
                                 R"(["kivoInputForwarded","pointer",3]])"));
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
