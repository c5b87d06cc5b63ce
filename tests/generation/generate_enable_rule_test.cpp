/*
 * Checks for which selections a service's operation is enabled, and which executor is chosen for
 * it. A table of cases drives one suite: each row sets the high-fidelity setting, turns its counts
 * into a summary and asks the rule. A second suite covers credentials, the environment variables
 * that stand in for them, and a setting changed between questions. Both share a fixture that owns
 * the settings, the credentials and the rule; tests change the first two after the rule is built
 * and expect its answers to follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "generation/generate_enable_rule.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/test_run.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::generation {
namespace {

using records::APIService;
using records::Tolm;

// Answers from a set that a test may edit at any time. Screenshot and compose are left out of it
// on purpose: the tests expect them to count as usable without a key.
class Credentials : public records::CredentialQuery {
public:
    bool hasCredential(APIService service) const override { return services.contains(service); }
    std::set<APIService> services{APIService::openAI, APIService::runway, APIService::gemini, APIService::waveSpeed};
};

// Sets an environment variable for one test and restores what was there.
class ScopedVariable {
public:
    // A null value removes the variable instead of setting it. The old value is copied before the
    // change, since the pointer from getenv may not survive it.
    ScopedVariable(std::string_view name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        value ? setenv(name_.c_str(), value, 1) : unsetenv(name_.c_str());
    }
    // An empty old_ means the variable was absent, which differs from present but empty, so it is
    // removed again. Nested objects for the same variable unwind in reverse order, each restoring
    // what it found.
    ~ScopedVariable() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }

private:
    // An owned string, because the environment functions need a terminated name and a string_view
    // does not promise one.
    std::string name_;
    std::optional<std::string> old_;
};

// Rows fill this by position: {1, 2, 0, 0} is one text and two images, and {} is an empty
// selection.
struct Counts {
    std::size_t texts = 0, images = 0, videos = 0, shapes = 0;
};

// Not derived from a gtest class, so that each suite can add the base it needs without getting
// ::testing::Test twice. The order of members matters: the folder must exist before the store that
// writes into it, and the credentials and the store before the rule built from them. Destruction
// runs the other way, so the folder goes after its users.
class EnableRuleFixture {
protected:
    testing::TempDir folder;
    platform::SettingsStore userDefaults{folder / "settings.json"};
    Credentials credentials;
    GenerateEnableRule rule{credentials, userDefaults};
    // Neither variable of a test run may leak into the answers.
    ScopedVariable noTestConfiguration{platform::kTestRunVariable, nullptr};
    ScopedVariable noIgnoredKeys{kIgnoreAPIKeysVariable, nullptr};

    // A failed assertion leaves only this helper: the test is marked as failed but goes on.
    void setHiFi(bool on) { ASSERT_TRUE(userDefaults.set(jobs::kHighFidelityModeEnabledKey, on)); }

    // The total and the counts by kind both come from one summary, so a case cannot state two that
    // disagree. Kinds with a count of zero are passed along too.
    bool canGenerate(APIService service, const RuckOperation& operation, Counts counts) const {
        const auto summary = TolmsSummary::fromCounts({{Tolm::Kind::text, counts.texts},
                                                       {Tolm::Kind::image, counts.images},
                                                       {Tolm::Kind::video, counts.videos},
                                                       {Tolm::Kind::shape, counts.shapes}});
        return rule.canGenerate(service, operation, summary.totalCount, summary.byKind);
    }
};

// The name becomes part of the gtest name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct EnableCase {
    const char* name;
    APIService service;
    RuckOperation operation;
    bool hiFi;
    Counts counts;
    bool enabled;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EnableCase& c, std::ostream* out) {
    *out << c.name;
}

class GenerateEnableRuleTest : public EnableRuleFixture, public ::testing::TestWithParam<EnableCase> {};

// Every row gets a fresh fixture, so the setting written for one does not reach the next.
TEST_P(GenerateEnableRuleTest, DecidesFromTheSelectionCounts) {
    const EnableCase& c = GetParam();
    setHiFi(c.hiFi);
    EXPECT_EQ(canGenerate(c.service, c.operation, c.counts), c.enabled);
}

using Op = RuckOperation;
constexpr auto openAI = APIService::openAI;
constexpr auto runway = APIService::runway;
constexpr auto gemini = APIService::gemini;
constexpr auto waveSpeed = APIService::waveSpeed;
constexpr auto screenshot = APIService::screenshot;
constexpr auto compose = APIService::compose;

// Many rows sit on either side of a limit, so a change by one shows. Runway takes three image
// references but not four, WaveSpeed five images but not six, and Gemini video with high fidelity
// three images but not four. Others change one condition alone: ten Gemini images are refused
// without high fidelity and accepted with it. When a limit moves, change both of its rows. The
// names must keep matching the counts, as they are what a failure shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenerateEnableRuleTest,
    ::testing::Values(
        // Executors that declare their inputs.
        EnableCase{"openAIVideoFromTextAndImage", openAI, Op::generateVideo(), false, {1, 1, 0, 0}, true},
        EnableCase{"openAIVideoFromTwoImages", openAI, Op::generateVideo(), false, {1, 2, 0, 0}, false},
        EnableCase{"openAIVideoFromVideo", openAI, Op::generateVideo(), false, {1, 0, 1, 0}, false},
        EnableCase{"openAIImageFromShape", openAI, Op::generateImage(), false, {1, 0, 0, 1}, false},
        EnableCase{"openAINoTransition", openAI, Op::generateTransition(2), false, {0, 2, 0, 0}, false},
        EnableCase{"geminiVideoNeedsHiFi", gemini, Op::generateVideo(), false, {1, 1, 0, 0}, false},
        EnableCase{"geminiVideoWithHiFi", gemini, Op::generateVideo(), true, {1, 3, 0, 0}, true},
        EnableCase{"geminiVideoWithHiFiNeedsText", gemini, Op::generateVideo(), true, {0, 1, 0, 0}, false},
        EnableCase{"geminiVideoWithHiFiNeedsImage", gemini, Op::generateVideo(), true, {1, 0, 0, 0}, false},
        EnableCase{"geminiVideoWithHiFiAtMostThreeImages", gemini, Op::generateVideo(), true, {1, 4, 0, 0}, false},
        EnableCase{"geminiTenImagesWithoutHiFi", gemini, Op::generateImage(), false, {0, 10, 0, 0}, false},
        EnableCase{"geminiTenImagesWithHiFi", gemini, Op::generateImage(), true, {0, 10, 0, 0}, true},
        EnableCase{"geminiTransitionFromTextAlone", gemini, Op::generateTransition(2), false, {1, 0, 0, 0}, true},
        EnableCase{"geminiTransitionOfThreeNotOffered", gemini, Op::generateTransition(3), true, {1, 3, 0, 0}, false},
        // The count rule.
        EnableCase{"runwayTransitionOfTwoImages", runway, Op::generateTransition(2), false, {1, 2, 0, 0}, true},
        EnableCase{"runwayTransitionOfThreeImages", runway, Op::generateTransition(2), false, {0, 3, 0, 0}, false},
        EnableCase{"runwayTransitionWithVideo", runway, Op::generateTransition(2), false, {0, 2, 1, 0}, false},
        EnableCase{"runwayTransitionWithShape", runway, Op::generateTransition(2), false, {0, 2, 0, 1}, false},
        EnableCase{"runwayVideoFromImageAndVideo", runway, Op::generateVideo(), false, {0, 1, 1, 0}, true},
        EnableCase{"runwayVideoFromVideo", runway, Op::generateVideo(), false, {1, 0, 1, 0}, true},
        EnableCase{"runwayVideoFromTextAlone", runway, Op::generateVideo(), false, {1, 0, 0, 0}, false},
        EnableCase{"runwayVideoFromTwoImages", runway, Op::generateVideo(), false, {0, 2, 0, 0}, false},
        EnableCase{"runwayImageWithThreeReferences", runway, Op::generateImage(), false, {1, 3, 0, 0}, true},
        EnableCase{"runwayImageWithFourReferences", runway, Op::generateImage(), false, {0, 4, 0, 0}, false},
        EnableCase{"runwayImageWithFiveImages", runway, Op::generateImage(), false, {0, 5, 0, 0}, false},
        EnableCase{"runwayImageFromTextAlone", runway, Op::generateImage(), false, {1, 0, 0, 0}, true},
        EnableCase{"runwayNoText", runway, Op::generateText(), false, {1, 0, 0, 0}, false},
        EnableCase{"waveSpeedVideoFromVideo", waveSpeed, Op::generateVideo(), false, {0, 0, 1, 0}, false},
        EnableCase{"waveSpeedVideoFromText", waveSpeed, Op::generateVideo(), false, {1, 0, 0, 0}, true},
        EnableCase{"waveSpeedImageWithFiveImages", waveSpeed, Op::generateImage(), false, {0, 5, 0, 0}, true},
        EnableCase{"waveSpeedImageWithSixImages", waveSpeed, Op::generateImage(), false, {0, 6, 0, 0}, false},
        EnableCase{"screenshotTakesShapes", screenshot, Op::screenshot(), false, {0, 0, 0, 2}, true},
        EnableCase{"screenshotOfNothing", screenshot, Op::screenshot(), false, {}, false},
        EnableCase{"composeNever", compose, Op::compose(), false, {1, 1, 0, 0}, false},
        EnableCase{"emptySelectionEnablesNothing", openAI, Op::generateText(), false, {}, false},
        EnableCase{"emptySelectionNoRunwayImage", runway, Op::generateImage(), false, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class GenerateEnableRuleCredentialsTest : public EnableRuleFixture, public ::testing::Test {};

// Having credentials and being enabled are separate answers: compose passes the credentials
// question here, while the table expects it to be refused for a text and an image.
TEST_F(GenerateEnableRuleCredentialsTest, ServicesWithoutCredentialsAreDisabled) {
    credentials.services.clear();
    EXPECT_FALSE(canGenerate(openAI, Op::generateText(), {1, 0, 0, 0}));
    EXPECT_FALSE(canGenerate(runway, Op::generateImage(), {1, 0, 0, 0}));
    EXPECT_TRUE(canGenerate(screenshot, Op::screenshot(), {1, 0, 0, 0})) << "made on this machine";
    EXPECT_TRUE(rule.hasCredentials(compose));
}

TEST_F(GenerateEnableRuleCredentialsTest, TestRunsMayIgnoreTheKeys) {
    // With no keys left, a yes below can come only from an environment variable.
    credentials.services.clear();
    {
        ScopedVariable ignored(kIgnoreAPIKeysVariable, "true");
        EXPECT_FALSE(rule.hasCredentials(gemini)) << "only \"1\" counts";
    }
    {
        // The earlier block has already put the variable back to unset, so this value does not
        // depend on the one before.
        ScopedVariable ignored(kIgnoreAPIKeysVariable, "1");
        EXPECT_TRUE(rule.hasCredentials(gemini));
        EXPECT_TRUE(canGenerate(gemini, Op::generateText(), {1, 0, 0, 0}));
    }
    // Both blocks have ended and the ignore variable is unset again, so this answer rests on the
    // test-run variable alone.
    ScopedVariable configuration(platform::kTestRunVariable, "");
    EXPECT_TRUE(rule.hasCredentials(waveSpeed)) << "any value counts";
}

// The same rule object is asked before and after the switch, so an executor choice remembered from
// the first round would fail the second. High fidelity moves images from the Flash to the Pro
// model, and transitions from the fast to the full video model.
TEST_F(GenerateEnableRuleCredentialsTest, HiFiIsReadAtEveryQuestion) {
    EXPECT_EQ(rule.singleOperationExecutorType(gemini, Op::generateImage()),
              ExecutorChoice(SingleOperationExecutor::gemini2_5FlashImage));
    EXPECT_EQ(rule.singleOperationExecutorType(gemini, Op::generateTransition(2)),
              ExecutorChoice(SingleOperationExecutor::veo3_1FastGenericTextToVideo));
    setHiFi(true);
    EXPECT_EQ(rule.singleOperationExecutorType(gemini, Op::generateImage()),
              ExecutorChoice(SingleOperationExecutor::gemini3ProImage));
    EXPECT_EQ(rule.singleOperationExecutorType(gemini, Op::generateTransition(2)),
              ExecutorChoice(SingleOperationExecutor::veo3_1GenericTextToVideo));
    // Two answers that name no executor: NotAvailable for a pairing that is not offered, and
    // CountRule where the numbers selected decide, as in the Runway rows of the table.
    EXPECT_EQ(rule.singleOperationExecutorType(gemini, Op::screenshot()), ExecutorChoice(NotAvailable{}));
    EXPECT_EQ(rule.singleOperationExecutorType(runway, Op::generateVideo()), ExecutorChoice(CountRule{}));
}

}  // namespace
}  // namespace tamsel::generation
