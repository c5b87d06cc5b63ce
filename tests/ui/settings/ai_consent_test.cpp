#include "ui/settings/ai_consent.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

using Key = AIFeaturesConsentState;

class AIFeaturesConsentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }

    testing::TempDir folder;
    std::filesystem::path file = folder.path() / "defaults.json";
};

TEST_F(AIFeaturesConsentTest, LoadingReadsWhatIsStoredAndWritesItBackCleaned) {
    struct Case {
        const char* what;
        std::optional<nlohmann::json> didConsent;
        std::optional<nlohmann::json> timestamp;
        bool checked;
        std::optional<double> confirmed;
    };
    const Case cases[] = {
        {"first start", std::nullopt, std::nullopt, false, std::nullopt},
        {"ticked only", true, std::nullopt, true, std::nullopt},
        {"confirmed", false, 1700000000.25, false, 1700000000.25},
        {"a time that is text", true, "yesterday", true, std::nullopt},
        {"a time that is null", true, nullptr, true, std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        {
            platform::SettingsStore store{file};
            if (c.didConsent) {
                ASSERT_TRUE(store.set(Key::kDidConsentKey, *c.didConsent));
            }
            if (c.timestamp) {
                ASSERT_TRUE(store.set(Key::kConfirmTimestampKey, *c.timestamp));
            }
        }
        platform::SettingsStore store{file};
        AIFeaturesConsentState consent{store};
        EXPECT_EQ(consent.didConsent().get(), c.checked) << c.what;
        EXPECT_EQ(consent.confirmConsentTimestamp().get(), c.confirmed) << c.what;
        EXPECT_EQ(store.value(Key::kDidConsentKey), nlohmann::json(c.checked)) << c.what;
        EXPECT_EQ(store.value(Key::kConfirmTimestampKey).has_value(), c.confirmed.has_value()) << c.what;
    }
}

TEST_F(AIFeaturesConsentTest, TickingIsRememberedButOnlyAcknowledgingConfirms) {
    platform::SettingsStore store{file};
    AIFeaturesConsentState consent{store};
    int notices = 0;
    auto connection = const_cast<platform::Observable<std::optional<double>>&>(consent.confirmConsentTimestamp())
                          .changed()
                          .connect([&](const auto&) { ++notices; });

    consent.setDidConsent(true);
    EXPECT_FALSE(consent.isConfirmed());
    {
        platform::SettingsStore reread{file};
        AIFeaturesConsentState again{reread};
        EXPECT_TRUE(again.didConsent().get());
        EXPECT_FALSE(again.isConfirmed());
    }

    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    consent.acknowledge();
    ASSERT_TRUE(consent.isConfirmed());
    EXPECT_GE(*consent.confirmConsentTimestamp().get(), before);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store.value(Key::kConfirmTimestampKey), nlohmann::json(*consent.confirmConsentTimestamp().get()));

    consent.setConfirmConsentTimestamp(std::nullopt);
    EXPECT_FALSE(store.value(Key::kConfirmTimestampKey).has_value()) << "removed, not stored as null";
    connection.disconnect();
}

TEST(AIFeaturesConsentText, NamesEveryServiceThatReceivesTheUsersData) {
    for (const char* service : {"OpenAI", "Google Gemini", "Runway", "WaveSpeed"}) {
        EXPECT_NE(AIFeaturesConsentText::kIntroduction.find(service), std::string_view::npos) << service;
    }
}

}  // namespace
}  // namespace tamsel::ui
