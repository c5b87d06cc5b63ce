/*
 * Checks how the time of agreement moves between memory and the settings file. Creating the state
 * reads the entry and immediately writes it back or removes it, and later assignments go through
 * to the store. The tests look at both sides: the observable value with its change signal, and the
 * stored JSON.
 */
#include "ui/settings/onboarding/legal_agreement_state.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

using Key = LegalAgreementState;

class LegalAgreementStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    testing::TempDir folder;
    std::filesystem::path file = folder.path() / "defaults.json";
};

TEST_F(LegalAgreementStateTest, CreationLoadsANumberAndWritesItBackAsADoubleOrRemovesAnythingElse) {
    struct Case {
        const char* what;
        // An empty optional means that there is no entry at all, whereas the null case stores a
        // JSON null, which is an entry.
        std::optional<nlohmann::json> stored;
        std::optional<double> loaded;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"a whole number stored as an integer", 1700000000, 1700000000.0},
        {"a fraction", 1700000000.625, 1700000000.625},
        {"a text", "yesterday", std::nullopt},
        {"a list", nlohmann::json::array({1.0}), std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so the file of the previous case has to go first. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(file);
        if (c.stored) {
            // This store ends with the block, so the state below gets its value from a newly
            // opened store.
            platform::SettingsStore store{file};
            ASSERT_TRUE(store.set(Key::kTimestampKey, *c.stored));
        }
        platform::SettingsStore store{file};
        const LegalAgreementState state{store};
        EXPECT_EQ(state.agreementTimestamp().get(), c.loaded);
        // What creation wrote is what a later run reads from the file.
        const platform::SettingsStore reread{file};
        const auto written = reread.value(Key::kTimestampKey);
        if (c.loaded) {
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(written->get<double>(), *c.loaded);
        } else {
            EXPECT_FALSE(written.has_value());
        }
    }
}

TEST_F(LegalAgreementStateTest, EveryAssignmentIsWrittenButOnlyChangesAreAnnounced) {
    platform::SettingsStore store{file};
    LegalAgreementState state{store};
    int announced = 0;
    state.agreementTimestamp().changed().connect([&](const std::optional<double>&) { ++announced; });

    state.setAgreementTimestamp(1700000000.5);
    EXPECT_EQ(announced, 1);
    // The entry removed behind the state's back comes back with an equal assignment, unannounced.
    ASSERT_TRUE(store.remove(Key::kTimestampKey));
    state.setAgreementTimestamp(1700000000.5);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(store.value(Key::kTimestampKey), nlohmann::json(1700000000.5));

    // Clearing the value removes the entry instead of storing a null, and counts as a change.
    state.setAgreementTimestamp(std::nullopt);
    EXPECT_EQ(announced, 2);
    EXPECT_FALSE(store.value(Key::kTimestampKey).has_value());
}

TEST_F(LegalAgreementStateTest, TheAgreementTimeIsInSecondsSince1970) {
    // Not milliseconds, and not seconds since 2001.
    const double now = LegalAgreementState::now();
    // Milliseconds would be around 1.7e12, far above the upper bound. Seconds since 2001 run
    // 978307200 lower, which keeps them under the lower bound until the count since 1970 passes
    // about 2.68e9.
    EXPECT_GT(now, 1.7e9);
    EXPECT_LT(now, 4.0e9);
}

}  // namespace
}  // namespace tamsel::ui
