/*
 * Tests the coupon field of the onboarding: a typed code settles for a short delay, is trimmed and
 * looked up, and the onboarding is asked to close if a pass is held when the lookup ends. A fake
 * service keeps the lookup pending until the test calls answer, which makes the loading state and
 * late answers observable. A recording handler collects the requested actions. The delay runs on
 * the main thread's loop, so the tests must let that loop run before they expect a lookup.
 */
#include "ui/settings/onboarding/onboarding_coupon_entry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"

namespace tamsel::ui {
namespace {

using namespace std::chrono_literals;

// A pass service that answers when told to.
class FakeCouponService : public OnboardingCouponService {
public:
    bool isConfigured() const override { return pass.has_value(); }
    bool holdsPass() const override { return pass.has_value(); }
    std::optional<std::string> errorText() const override { return error; }
    // Only a code that equals the held pass and has at least 12 characters is skipped.
    bool shouldLookUp(std::string_view code) const override { return !(pass && code == *pass && code.size() >= 12); }
    void lookUp(std::string code, std::function<void()> done) override {
        lookups.push_back(code);
        // Nothing is decided until answer runs this. There is one slot, so a second lookup before
        // the answer would replace the first.
        pending = [this, code, done = std::move(done)] {
            if (code == valid) {
                pass = code;
                error.reset();
            } else {
                // A refusal leaves a pass held earlier in place, which the test of rejected codes
                // relies on.
                error = "Key not found by the service";
            }
            // The result is stored before the signal and the callback, so both find the new state.
            changed_.emit();
            done();
        };
    }
    // Unlike a lookup, a removal finishes within the call.
    void remove(std::function<void()> done) override {
        ++removals;
        pass.reset();
        changed_.emit();
        done();
    }
    sigc::signal<void()>& changed() override { return changed_; }

    void answer() {
        // The slot is emptied before the callback runs, so a lookup started from it is kept, and
        // answering twice fails the assertion.
        auto run = std::exchange(pending, nullptr);
        ASSERT_TRUE(run);
        run();
    }

    std::string valid = "VANTA-GOOD";
    std::optional<std::string> pass;
    std::optional<std::string> error;
    std::vector<std::string> lookups;
    int removals = 0;
    std::function<void()> pending;

private:
    sigc::signal<void()> changed_;
};

class RecordingHandler : public OnboardingActionHandler {
public:
    void perform(const OnboardingAction& action) override { performed.push_back(action); }
    std::vector<OnboardingAction> performed;
};

class OnboardingCouponEntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    // Types the text and lets the delay pass.
    void typeAndWait(const std::string& text) {
        entry.setCouponCode(text);
        // The condition is never true, so the loop runs for the full 60 ms, three times the
        // entry's delay of 20 ms.
        platform::MainThread::runUntil([] { return false; }, 60ms);
    }

    FakeCouponService service;
    RecordingHandler handler;
    // Declared last because it refers to the handler and the service, and so it is also destroyed
    // before them.
    OnboardingCouponEntry entry{handler, service, 20ms};
};

TEST_F(OnboardingCouponEntryTest, AnAcceptedCodeAsksTheOnboardingToClose) {
    // The blanks and the tab at the ends must not reach the service.
    typeAndWait("  VANTA-GOOD\t");
    ASSERT_EQ(service.lookups, std::vector<std::string>{"VANTA-GOOD"});
    EXPECT_TRUE(entry.isLoading().get());
    service.answer();
    EXPECT_FALSE(entry.isLoading().get());
    ASSERT_EQ(handler.performed.size(), 1U);
    EXPECT_EQ(handler.performed[0], OnboardingAction::dismiss());
}

TEST_F(OnboardingCouponEntryTest, ARejectedCodeShowsTheErrorAndKeepsTheOnboardingUnlessAPassIsHeld) {
    typeAndWait("WRONG");
    service.answer();
    EXPECT_EQ(service.errorText(), "Key not found by the service");
    EXPECT_TRUE(handler.performed.empty());

    // A pass from an earlier run is still held: the onboarding closes all the same.
    service.pass = "EARLIER";
    typeAndWait("WRONG AGAIN");
    service.answer();
    // The one action comes from the second answer, as the first refusal was shown to cause none.
    EXPECT_EQ(handler.performed.size(), 1U);
}

TEST_F(OnboardingCouponEntryTest, TextsThatSettleWhileALookupRunsAreDropped) {
    typeAndWait("FIRST");
    // The first lookup is still unanswered when this text settles, and the text is not queued for
    // later either.
    typeAndWait("SECOND");
    EXPECT_EQ(service.lookups, std::vector<std::string>{"FIRST"});
    service.answer();
    // Only a further change is looked up.
    typeAndWait("THIRD");
    EXPECT_EQ(service.lookups, (std::vector<std::string>{"FIRST", "THIRD"}));
}

TEST_F(OnboardingCouponEntryTest, OnlyTheLastTextOfABurstCounts) {
    // The loop does not run between these assignments, so no delay can elapse before the last text
    // is set.
    entry.setCouponCode("V");
    entry.setCouponCode("VA");
    typeAndWait("VAN");
    EXPECT_EQ(service.lookups, std::vector<std::string>{"VAN"});
}

TEST_F(OnboardingCouponEntryTest, TheHeldLongPassIsNotLookedUpAndABlankCodeIsLookedUpEmpty) {
    struct Case {
        const char* what;
        std::optional<std::string> held;
        std::string typed;
        std::optional<std::string> lookedUpAs;
    };
    const Case cases[] = {
        {"the held pass, 12 characters", "ABCDEFGHIJKL", "ABCDEFGHIJKL", std::nullopt},
        {"the held pass, 11 characters", "ABCDEFGHIJK", "ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"another code", "ABCDEFGHIJKL", "ABCDEFGHIJKM", "ABCDEFGHIJKM"},
        // Not empty, so no removal: what remains once the ends are trimmed is looked up.
        {"spaces only", std::nullopt, "   ", ""},
        {"tabs only", std::nullopt, "\t\t", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCouponService fresh;
        RecordingHandler handled;
        OnboardingCouponEntry typed{handled, fresh, 20ms};
        fresh.pass = c.held;
        typed.setCouponCode(c.typed);
        platform::MainThread::runUntil([] { return false; }, 60ms);
        EXPECT_EQ(fresh.lookups, c.lookedUpAs ? std::vector<std::string>{*c.lookedUpAs} : std::vector<std::string>{});
        EXPECT_EQ(fresh.removals, 0);
        // The lookups are left unanswered, so an entry that started one is still loading.
        EXPECT_EQ(typed.isLoading().get(), c.lookedUpAs.has_value());
        EXPECT_TRUE(handled.performed.empty());
    }
}

TEST_F(OnboardingCouponEntryTest, EmptyingTheFieldRemovesThePassWithoutClosing) {
    service.pass = "HELD";
    typeAndWait("X");
    service.answer();
    // The refused "X" already caused a dismissal because "HELD" was still held. It is cleared so
    // that the last check sees only what emptying the field does.
    handler.performed.clear();
    typeAndWait("");
    EXPECT_EQ(service.removals, 1);
    EXPECT_FALSE(service.pass.has_value());
    EXPECT_TRUE(handler.performed.empty());
}

TEST_F(OnboardingCouponEntryTest, ALookupThatEndsAfterTheEntryWentAwayTouchesNothing) {
    FakeCouponService lasting;
    RecordingHandler handled;
    {
        // The block ends the entry's life while its lookup is pending, but the service and the
        // handler live on.
        OnboardingCouponEntry gone{handled, lasting, 20ms};
        gone.setCouponCode("VANTA-GOOD");
        platform::MainThread::runUntil([] { return false; }, 60ms);
    }
    // The service still finishes its own work and keeps the pass, while the callback of the
    // destroyed entry must not reach the handler.
    lasting.answer();
    EXPECT_TRUE(lasting.pass.has_value());
    EXPECT_TRUE(handled.performed.empty());
}

}  // namespace
}  // namespace tamsel::ui
