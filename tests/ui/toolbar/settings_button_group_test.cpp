/*
 * Checks the aspect ratio and background popovers of the toolbar and the button group that lists
 * them. A choice goes from the handler into its media choices, and the providers read their icon
 * and label from there. A hint for each feature and collection decides whether the icon shows the
 * choice or a general picture, and both hints follow one observable collection, so setting it
 * switches them together. The fade-out runs on the main context in real time, so its tests must
 * keep that context turning and wait long enough for it.
 */
#include "ui/toolbar/settings_button_group.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using platform::MainThread;
using platform::Uuid;
using platform::ui::AppIcon;
using records::PreprocessingBackgroundMode;
using records::ToggleOption;
using records::UserAspectRatio;
using std::chrono::milliseconds;
using testing::RecordingHandler;
using Icon = AppIcon::Case;

// Parsed and dereferenced at once, so the text must stay a well-formed UUID. The tests need only
// that the two differ.
const Uuid kHoliday = *Uuid::parse("6F1C2D1E-7B3A-4C55-9D0E-2A4B6C8D0E1F");
const Uuid kWork = *Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");

class SettingsButtonGroupTest : public ::testing::Test {
protected:
    // The providers are made in the body because make() uses the handler, the store and the
    // collection, which are all built by then.
    SettingsButtonGroupTest() {
        aspectRatio = make<AspectRatioPopoverProvider>(feature_key::aspectRatio);
        background = make<BackgroundModePopoverProvider>(feature_key::background);
    }

    // The hint starts following the collection before it is moved into the provider, as the local
    // pointer is null afterwards. It keeps its seen marks in the fixture's store, which is not the
    // one behind the handler's media choices.
    template <class Provider>
    std::shared_ptr<Provider> make(std::string_view feature) {
        auto hint = std::make_unique<CollectionFeatureDiscoveryState>(feature, defaults);
        hint->followCurrentCollection(collection);
        return std::make_shared<Provider>(handler, std::move(hint));
    }
    // Takes the route of an action through the handler, where other tests set showPopover
    // themselves.
    void open(const std::shared_ptr<ToolbarPopoverProvider>& provider) {
        handler.perform(ToolbarAction::popover(provider));
    }

    // Declared first, so its constructor sets up the main thread before the observable below is
    // made. The providers come last and so let go of their references before the handler, store
    // and collection are destroyed.
    RecordingHandler handler;
    tamsel::testing::TempDir folder;
    platform::SettingsStore defaults{folder / "settings.json"};
    platform::Observable<std::optional<Uuid>> collection{kHoliday};
    std::shared_ptr<AspectRatioPopoverProvider> aspectRatio;
    std::shared_ptr<BackgroundModePopoverProvider> background;
};

TEST_F(SettingsButtonGroupTest, ButtonsShowTheChoiceOnlyOnceTheirPopoverWasOpenedInTheCollection) {
    handler.mediaChoices().setSelectedAspectRatio(UserAspectRatio::landscape);
    handler.mediaChoices().setSelectedBackgroundMode(PreprocessingBackgroundMode::black);
    // Both choices are already made here, so the general icon comes from the unseen hint and not
    // from a lack of choice.
    EXPECT_EQ(aspectRatio->popoverButtonIcon().kind, Icon::aspectRatio);
    EXPECT_EQ(aspectRatio->popoverButtonIcon().accessibility.text, "Aspect Ratio");
    EXPECT_EQ(background->popoverButtonIcon().kind, Icon::backgroundFill);
    EXPECT_EQ(background->popoverButtonIcon().accessibility.text, "Background Fill");
    // The label tells the choice even while the icon is the hint.
    EXPECT_EQ(aspectRatio->popoverButtonLabel(), "Landscape");

    open(aspectRatio);
    EXPECT_EQ(aspectRatio->popoverButtonIcon().kind, Icon::sixteen_to_nine_text);
    EXPECT_EQ(aspectRatio->popoverButtonIcon().accessibility.text, "16:9");
    // Each popover has a hint of its own.
    EXPECT_EQ(background->popoverButtonIcon().kind, Icon::backgroundFill);

    // The providers are not rebuilt: the icon turns general because this collection has not had
    // the popover opened, and turns back below because the first one still counts as seen.
    collection.set(kWork);
    EXPECT_EQ(aspectRatio->popoverButtonIcon().kind, Icon::aspectRatio);
    collection.set(kHoliday);
    EXPECT_EQ(aspectRatio->popoverButtonIcon().kind, Icon::sixteen_to_nine_text);
}

TEST_F(SettingsButtonGroupTest, OnceSeenEveryChoiceHasItsIconAndLabel) {
    // Set directly, without the handler; the store check at the end shows that this too marks the
    // hint as seen.
    aspectRatio->showPopover.set(true);
    background->showPopover.set(true);
    struct Ratio {
        UserAspectRatio ratio;
        Icon icon;
        std::string iconLabel;
        std::string label;
    };
    // The icon's label is the ratio in figures, while the button's label is a name for the first
    // four and the figures again for the rest. The list is written by hand, so a new ratio needs a
    // row of its own.
    const std::vector<Ratio> ratios{
        {UserAspectRatio::square, Icon::one_to_one_text, "1:1", "Square"},
        {UserAspectRatio::portrait, Icon::nine_to_sixteen_text, "9:16", "Portrait"},
        {UserAspectRatio::landscape, Icon::sixteen_to_nine_text, "16:9", "Landscape"},
        {UserAspectRatio::widescreen, Icon::twentyone_to_nine_text, "21:9", "Widescreen"},
        {UserAspectRatio::fourFive, Icon::four_to_five_text, "4:5", "4:5"},
        {UserAspectRatio::threeFour, Icon::three_to_four_text, "3:4", "3:4"},
        {UserAspectRatio::fourThree, Icon::four_to_three_text, "4:3", "4:3"},
    };
    for (const Ratio& row : ratios) {
        // Performed as an action, so the row covers the whole way from the handler to the
        // provider's icon.
        handler.perform(ToolbarAction::setAspectRatio(row.ratio));
        EXPECT_EQ(aspectRatio->popoverButtonIcon().kind, row.icon) << row.label;
        EXPECT_EQ(aspectRatio->popoverButtonIcon().accessibility.text, row.iconLabel);
        EXPECT_EQ(aspectRatio->popoverButtonLabel(), row.label);
    }
    struct Mode {
        PreprocessingBackgroundMode mode;
        Icon icon;
        std::string iconLabel;
        std::string label;
    };
    const std::vector<Mode> modes{
        {PreprocessingBackgroundMode::transparent, Icon::transparent_background, "Background fill transparent",
         "Transparent"},
        {PreprocessingBackgroundMode::black, Icon::black_background, "Background fill black", "Black"},
        {PreprocessingBackgroundMode::white, Icon::white_background, "Background fill white", "White"},
    };
    for (const Mode& row : modes) {
        handler.perform(ToolbarAction::setBackgroundMode(row.mode));
        EXPECT_EQ(background->popoverButtonIcon().kind, row.icon) << row.label;
        EXPECT_EQ(background->popoverButtonIcon().accessibility.text, row.iconLabel);
        EXPECT_EQ(background->popoverButtonLabel(), row.label);
    }
    EXPECT_EQ(aspectRatio->iconColorOverride(), std::nullopt);
    EXPECT_EQ(background->iconColorOverride(), std::nullopt);
    // Opening marked the hint seen in the store, for this collection only.
    EXPECT_TRUE(defaults.boolean(collectionFeatureKey(kHoliday, feature_key::aspectRatio), false));
    // The fallback is false, so this passes when nothing was stored, while the line above needs a
    // stored true.
    EXPECT_FALSE(defaults.boolean(collectionFeatureKey(kWork, feature_key::aspectRatio), false));
}

TEST_F(SettingsButtonGroupTest, AChoiceHoldsFadesAndThenClosesThePopoverOnce) {
    // Opened before the listeners are connected, so shown holds only what happens from here on.
    open(background);
    std::vector<double> opacities;
    std::vector<bool> shown;
    aspectRatio->popoverOpacity.changed().connect([&](double value) { opacities.push_back(value); });
    background->popoverOpacity.changed().connect([&](double value) { opacities.push_back(value); });
    background->showPopover.changed().connect([&](bool value) { shown.push_back(value); });

    // Three choices in quick succession: three fade-outs, each to its end.
    background->fadeOutAndDismiss();
    background->fadeOutAndDismiss();
    background->fadeOutAndDismiss();
    // Held fully visible first.
    MainThread::runUntil([] { return false; }, milliseconds(20));
    // A condition that is never true makes runUntil turn the loop for its full time, so the hold
    // has to outlast 20 ms.
    EXPECT_TRUE(opacities.empty());
    EXPECT_TRUE(background->showPopover.get());
    // Faded while still open, then closed and ready to open opaque.
    ASSERT_TRUE(MainThread::runUntil([&] { return !opacities.empty(); }, milliseconds(2000)));
    // The first change reported is already 0, with no steps in between.
    EXPECT_EQ(opacities.front(), 0);
    EXPECT_TRUE(background->showPopover.get());
    ASSERT_TRUE(MainThread::runUntil([&] { return !background->showPopover.get(); }, milliseconds(2000)));
    EXPECT_EQ(background->popoverOpacity.get(), 1);
    MainThread::runUntil([] { return false; }, milliseconds(500));
    // The 500 ms give the other two fade-outs time to end. They find the popover closed already,
    // so a single false is reported.
    EXPECT_EQ(shown, std::vector<bool>{false});
    EXPECT_EQ(background->popoverOpacity.get(), 1);

    // Closed without a choice: no fade at all.
    opacities.clear();
    open(aspectRatio);
    // Closed by setting the flag, without fadeOutAndDismiss; the wait that follows would catch a
    // fade that came late.
    aspectRatio->showPopover.set(false);
    MainThread::runUntil([] { return false; }, milliseconds(500));
    EXPECT_TRUE(opacities.empty());
    EXPECT_EQ(aspectRatio->popoverOpacity.get(), 1);
}

// How many sources the main context dispatched within `span`.
int dispatchesWithin(milliseconds span) {
    int dispatched = 0;
    for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
        // Does not block, and returns whether anything was dispatched. One turn may dispatch
        // several sources and still counts once, so the callers compare the result only with 0.
        if (g_main_context_iteration(nullptr, FALSE)) {
            ++dispatched;
        } else {
            // Sleeps 2 ms when idle, so that waiting does not keep a processor busy.
            g_usleep(2000);
        }
    }
    return dispatched;
}

TEST_F(SettingsButtonGroupTest, AProviderThatGoesTakesItsFadeOutWithIt) {
    // Only the fade-out could then run: a quiet context first, and a fade-out that does run.
    dispatchesWithin(milliseconds(100));
    // The call before drains what was pending; this one must find nothing, or the last check could
    // not tell whose work ran.
    ASSERT_EQ(dispatchesWithin(milliseconds(100)), 0) << "the context has work of its own";
    aspectRatio->fadeOutAndDismiss();
    // Shows that 600 ms is enough for a fade-out to be dispatched, without which the 0 below would
    // prove nothing.
    ASSERT_GT(dispatchesWithin(milliseconds(600)), 0);

    background->fadeOutAndDismiss();
    // This must be the last reference, or the provider would live on and its fade-out would run.
    // The test therefore does not open the popover or share the pointer first.
    background.reset();
    EXPECT_EQ(dispatchesWithin(milliseconds(600)), 0) << "the fade-out ran on the provider that is gone";
}

TEST_F(SettingsButtonGroupTest, TheGroupListsTheTwoPopoversThenFitPolicyThenResolution) {
    const ToolbarButtonGroupViewModel model = settingsButtonGroupViewModel(aspectRatio, background);
    EXPECT_EQ(model.icon, std::nullopt);
    EXPECT_EQ(model.displayName, std::nullopt);
    ASSERT_EQ(model.buttonModels.size(), 2u);
    EXPECT_EQ(model.buttonModels[0].action, ToolbarAction::popover(aspectRatio));
    EXPECT_EQ(model.buttonModels[1].action, ToolbarAction::popover(background));
    EXPECT_EQ(model.buttonModels[0].action.accessibilityIdentifier(), "toolbar.aspectRatio");
    EXPECT_EQ(model.buttonModels[1].action.accessibilityIdentifier(), "toolbar.backgroundMode");
    for (const ToolbarButtonModel& button : model.buttonModels) EXPECT_EQ(button.text, std::nullopt);
    ASSERT_EQ(model.toggleModels.size(), 2u);
    EXPECT_EQ(model.toggleModels[0].option, ToggleOption::fitPolicy);
    // The enabled model carries the action that sets the option to true, and the disabled one the
    // action that sets it to false.
    EXPECT_EQ(model.toggleModels[0].enabledButtonModel.action,
              ToolbarAction::setToggleOption(ToggleOption::fitPolicy, true));
    EXPECT_EQ(model.toggleModels[0].disabledButtonModel.action,
              ToolbarAction::setToggleOption(ToggleOption::fitPolicy, false));
    EXPECT_EQ(model.toggleModels[1].option, ToggleOption::resolution);
    // Opening through the handler only opens: no canvas or settings call.
    open(aspectRatio);
    EXPECT_TRUE(aspectRatio->showPopover.get());
    // The handler did perform the opening, but only its overridden requirements write lines, and
    // opening calls none that does.
    EXPECT_TRUE(handler.calls.empty());
}

}  // namespace
}  // namespace tamsel::ui
