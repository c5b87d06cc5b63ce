#pragma once

// The interactive rows of the onboarding's welcome screen: a row is an optional prompt above either
// an action button or the Vantapass code entry. Values only; the widgets are in onboarding_views.
//
// Text identifiers, which also tell the rows of a group apart:
//   button model   "button_" + text + "_" + the action's id
//   interaction    "couponInput", or "button_" + the button model's id
//   row            prompt (empty when none) + "_" + the interaction's id

#include <optional>
#include <string>
#include <utility>

#include "ui/settings/onboarding/onboarding_action.hpp"

namespace tamsel::ui {

struct OnboardingInteractionButtonModel {
    enum class ButtonType { primary, secondary };

    std::string text;
    OnboardingAction action;
    ButtonType type = ButtonType::primary;

    std::string id() const { return "button_" + text + "_" + action.id(); }
    bool operator==(const OnboardingInteractionButtonModel&) const = default;
};

struct OnboardingInteractionViewModel {
    // A button, or the Vantapass code entry when there is no model.
    struct Interaction {
        std::optional<OnboardingInteractionButtonModel> button;

        static Interaction makeButton(OnboardingInteractionButtonModel model) { return {std::move(model)}; }
        static Interaction couponInput() { return {}; }
        bool isCouponInput() const { return !button.has_value(); }
        std::string id() const { return button ? "button_" + button->id() : "couponInput"; }
        bool operator==(const Interaction&) const = default;
    };

    std::optional<std::string> prompt;
    Interaction interaction;

    std::string id() const { return prompt.value_or("") + "_" + interaction.id(); }
    bool operator==(const OnboardingInteractionViewModel&) const = default;
};

}  // namespace tamsel::ui
