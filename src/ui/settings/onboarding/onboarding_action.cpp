#include "ui/settings/onboarding/onboarding_action.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"

namespace tamsel::ui {
namespace {

// FNV-1a over the bytes fed in, in order.
class Hasher {
public:
    void feed(std::string_view bytes) {
        for (const char byte : bytes) {
            value_ ^= static_cast<unsigned char>(byte);
            value_ *= 1099511628211ULL;
        }
    }
    void feedWord(std::uintptr_t word) { feed(std::string_view(reinterpret_cast<const char*>(&word), sizeof word)); }
    void feedByte(std::uint8_t byte) { feed(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }
    std::size_t value() const { return static_cast<std::size_t>(value_); }

private:
    std::uint64_t value_ = 14695981039346656037ULL;
};

}  // namespace

OnboardingAction OnboardingAction::settings(std::optional<SettingsTab> tab) {
    return OnboardingAction(Case::settings, tab, nullptr);
}

OnboardingAction OnboardingAction::dismiss(std::optional<OnboardingAction> followUp) {
    std::shared_ptr<const OnboardingAction> stored;
    if (followUp) stored = std::make_shared<const OnboardingAction>(std::move(*followUp));
    return OnboardingAction(Case::dismiss, std::nullopt, std::move(stored));
}

// The chains are walked in loops: their length is the only depth these operations have.
std::string OnboardingAction::id() const {
    std::string text;
    for (const OnboardingAction* level = this; level != nullptr; level = level->followUp()) {
        if (!text.empty()) text += '_';
        if (level->case_ == Case::settings) {
            text += "settings";
            if (level->tab_) text += "_" + std::string(platform::rawValue(*level->tab_));
        } else {
            text += "dismiss";
        }
    }
    return text;
}

std::size_t OnboardingAction::hash() const {
    Hasher hasher;
    for (const OnboardingAction* level = this; level != nullptr; level = level->followUp()) {
        if (level->case_ == Case::settings) {
            hasher.feedWord(0);
            hasher.feedByte(level->tab_ ? 1 : 0);
            if (level->tab_) hasher.feed(platform::rawValue(*level->tab_));
        } else {
            hasher.feedWord(1);
            hasher.feedByte(level->followUp_ ? 1 : 0);
        }
    }
    return hasher.value();
}

bool operator==(const OnboardingAction& a, const OnboardingAction& b) {
    const OnboardingAction* left = &a;
    const OnboardingAction* right = &b;
    while (left != nullptr && right != nullptr) {
        if (left->case_ != right->case_ || left->tab_ != right->tab_) return false;
        if (left == right) return true;
        left = left->followUp();
        right = right->followUp();
    }
    return left == nullptr && right == nullptr;
}

}  // namespace tamsel::ui
