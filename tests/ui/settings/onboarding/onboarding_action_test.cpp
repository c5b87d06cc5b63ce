/*
 * Checks the value behaviour of onboarding actions, which either open the settings, optionally at
 * a tab, or dismiss, optionally with another action to follow. Because a dismissal can hold a
 * further dismissal, actions form chains, and the identifier, equality and hash all have to take
 * the whole chain into account.
 */
#include "ui/settings/onboarding/onboarding_action.hpp"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace tamsel::ui {
namespace {

using Action = OnboardingAction;

TEST(OnboardingActionTest, IdentifiersNameEveryLevelOfTheChain) {
    struct Case {
        Action action;
        std::string id;
    };
    // A dismissal puts "dismiss" and an underscore before the identifier of its follow-up, so
    // "settings_google" becomes "dismiss_settings_google", and a second dismissal adds another
    // prefix.
    const std::vector<Case> cases{
        {Action::settings(), "settings"},
        {Action::settings(SettingsTab::general), "settings_general"},
        {Action::settings(SettingsTab::coupon), "settings_coupon"},
        {Action::settings(SettingsTab::openai), "settings_openai"},
        {Action::settings(SettingsTab::google), "settings_google"},
        {Action::settings(SettingsTab::runway), "settings_runway"},
        {Action::settings(SettingsTab::wavespeed), "settings_wavespeed"},
        {Action::dismiss(), "dismiss"},
        {Action::dismiss(Action::settings(SettingsTab::google)), "dismiss_settings_google"},
        {Action::dismiss(Action::settings()), "dismiss_settings"},
        {Action::dismiss(Action::dismiss()), "dismiss_dismiss"},
        {Action::dismiss(Action::dismiss(Action::settings(SettingsTab::openai))), "dismiss_dismiss_settings_openai"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.action.id(), c.id);

    // Every pair: equal exactly when the identifiers are, and equal values hash alike.
    for (const Case& a : cases) {
        // The 12 cases give 144 ordered pairs, so equality is tested in both directions and for
        // each value with itself.
        for (const Case& b : cases) {
            EXPECT_EQ(a.action == b.action, a.id == b.id) << a.id << " / " << b.id;
        }
    }
}

TEST(OnboardingActionTest, ValuesBuiltApartOrCopiedAreEqualAndHashAlike) {
    // The two chains are built separately, so they can only be equal if the follow-ups are
    // compared by content and not by address.
    const Action built = Action::dismiss(Action::dismiss(Action::settings(SettingsTab::runway)));
    const Action again = Action::dismiss(Action::dismiss(Action::settings(SettingsTab::runway)));
    const Action copy = built;  // shares the follow-up
    EXPECT_EQ(built, again);
    EXPECT_EQ(built, copy);
    EXPECT_EQ(built.hash(), again.hash());
    EXPECT_EQ(std::hash<Action>{}(copy), built.hash());

    // The differences the identifier cannot see must not vanish in the hash either.
    std::unordered_set<std::size_t> hashes;
    // The set merges equal hashes, so seven entries mean no collision. A hash that ignored the tab
    // would leave only four.
    for (const Action& action :
         {Action::settings(), Action::settings(SettingsTab::general), Action::dismiss(),
          Action::dismiss(Action::settings()), Action::dismiss(Action::dismiss()),
          Action::dismiss(Action::settings(SettingsTab::google)), Action::settings(SettingsTab::google)}) {
        hashes.insert(action.hash());
    }
    EXPECT_EQ(hashes.size(), 7u);
}

TEST(OnboardingActionTest, AFollowUpIsReachableAndADismissalCarriesNoTab) {
    const Action action = Action::dismiss(Action::settings(SettingsTab::google));
    EXPECT_EQ(action.kind(), Action::Case::dismiss);
    // The tab of the follow-up does not show through: it has to be read from the follow-up itself.
    EXPECT_EQ(action.tab(), std::nullopt);
    ASSERT_NE(action.followUp(), nullptr);
    EXPECT_EQ(action.followUp()->kind(), Action::Case::settings);
    EXPECT_EQ(action.followUp()->tab(), SettingsTab::google);
    // A null follow-up marks the end of the chain.
    EXPECT_EQ(Action::dismiss().followUp(), nullptr);
}

}  // namespace
}  // namespace tamsel::ui
