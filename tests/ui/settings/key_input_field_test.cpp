#include "ui/settings/key_input_field.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui_test_support.hpp"

namespace tamsel::ui {
namespace {

namespace uitest = platform::ui::testing;
using Glow = KeyInputView::Glow;

class KeyInputViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }
};

TEST_F(KeyInputViewTest, TheGlowTellsTheVerdictOnlyWhileTheLineHoldsTextAndACheckOverridesIt) {
    struct Case {
        bool loading;
        const char* text;
        std::optional<bool> valid;
        Glow glow;
    };
    const Case cases[] = {
        {true, "", std::nullopt, Glow::rainbow}, {true, "k", false, Glow::rainbow},
        {false, "", true, Glow::clear},          {false, "", false, Glow::clear},
        {false, "k", std::nullopt, Glow::clear}, {false, "k", true, Glow::green},
        {false, "k", false, Glow::red},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyInputView::glowFor(c.loading, c.text, c.valid), c.glow)
            << c.loading << " '" << c.text << "' " << (c.valid ? int(*c.valid) : -1);
    }
    // The widget draws what it chose.
    KeyInputView field("Google API Key", std::nullopt);
    field.setState(false, false);
    EXPECT_EQ(field.glow(), Glow::clear);
    field.setText("AIza-typed");
    EXPECT_EQ(field.glow(), Glow::red);
    field.setState(false, true);
    EXPECT_EQ(field.glow(), Glow::rainbow);
}

TEST_F(KeyInputViewTest, TextThePersonReplacesArrivesOnceAsTheNewTextAndProgramWritesNeverArrive) {
    Gtk::Window window;
    KeyInputView field("Google API Key", std::nullopt);
    uitest::show(window, field);
    std::vector<std::string> edits;
    field.textEdited().connect([&](const std::string& text) { edits.push_back(text); });

    // GTK passes through the empty text while it replaces one: the program's write is not an edit.
    field.setText("AIza-stored-key");
    uitest::settle();
    field.setText("AIza-another-stored-key");
    uitest::settle();
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(field.text(), "AIza-another-stored-key");

    // The person pastes over the whole text: one edit, the new text, never the empty one between.
    gtk_editable_set_text(GTK_EDITABLE(field.entry().gobj()), "AIza-pasted-key");
    uitest::settle();
    EXPECT_EQ(edits, (std::vector<std::string>{"AIza-pasted-key"}));

    // Typing then undoing before the report says nothing; clearing is an edit.
    field.entry().set_text("AIza-pasted-key-x");
    field.entry().set_text("AIza-pasted-key");
    uitest::settle();
    EXPECT_EQ(edits.size(), 1U);
    field.entry().set_text("");
    uitest::settle();
    EXPECT_EQ(edits, (std::vector<std::string>{"AIza-pasted-key", ""}));

    // A program write drops an edit that was not yet reported: the program's text is the latest.
    field.entry().set_text("half typed");
    field.setText("AIza-loaded");
    uitest::settle();
    EXPECT_EQ(edits.size(), 2U);
}

TEST_F(KeyInputViewTest, RevealingAndHidingKeepsTheTextAndTheHelpButtonOnlyWithAPage) {
    Gtk::Window window;
    KeyInputView field("WaveSpeed API Key", std::string("https://example.invalid/"));
    uitest::show(window, field);
    field.setText("secret-value");
    EXPECT_FALSE(field.entry().get_visibility());
    EXPECT_EQ(field.visibilityToggle().get_name(), KeyInputView::kToggleName);
    uitest::click(field.visibilityToggle());
    EXPECT_TRUE(field.entry().get_visibility());
    EXPECT_EQ(field.visibilityToggle().get_icon_name(), "view-reveal-symbolic");
    uitest::click(field.visibilityToggle());
    EXPECT_FALSE(field.entry().get_visibility());
    EXPECT_EQ(field.text(), "secret-value");
    ASSERT_NE(field.helpButton(), nullptr);
    EXPECT_EQ(field.entry().get_margin_start(), 0);

    KeyInputView bare("Vantapass", std::nullopt);
    EXPECT_EQ(bare.helpButton(), nullptr);
    EXPECT_EQ(bare.entry().get_margin_start(), 36);
    EXPECT_EQ(bare.entry().get_placeholder_text(), "Vantapass");
}

}  // namespace
}  // namespace tamsel::ui
