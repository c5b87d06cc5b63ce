#include "ui/feature_discovery/feature_discovery_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

using platform::Uuid;
using Status = FeatureDiscoveryStatus;

const Uuid kFirst = *Uuid::parse("6F1C2D1E-7B3A-4C55-9D0E-2A4B6C8D0E1F");
const Uuid kSecond = *Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");

class FeatureDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { platform::MainThread::initialize(); }

    testing::TempDir folder;
    platform::SettingsStore defaults{folder / "settings.json"};
};

TEST(FeatureDiscoveryKeyTest, KeysFollowTheSchemeAndATestRunHasAPrefixOfItsOwn) {
    struct Case {
        bool testRun;
        std::optional<Uuid> collection;
        std::string_view feature;
        std::string key;
    };
    const std::vector<Case> cases{
        {false, std::nullopt, feature_key::onboarding, "com.tamselplevik.features.onboarding"},
        {true, std::nullopt, feature_key::onboarding, "com.kivoden.test.features.onboarding"},
        {false, kFirst, feature_key::colorPicker,
         "com.tamselplevik.features.collection.6F1C2D1E-7B3A-4C55-9D0E-2A4B6C8D0E1F.popoverIcon.colorPicker"},
        {true, kSecond, feature_key::background,
         "com.kivoden.test.features.collection.0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9.popoverIcon.background"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.collection ? collectionFeatureKey(*c.collection, c.feature, c.testRun)
                               : globalFeatureKey(c.feature, c.testRun),
                  c.key);
    }
    // By default the prefix follows the process's environment.
    ASSERT_EQ(setenv(platform::kTestRunVariable.data(), "", 1), 0);
    EXPECT_EQ(globalFeatureKey(feature_key::onboarding), "com.kivoden.test.features.onboarding");
    unsetenv(platform::kTestRunVariable.data());
    EXPECT_EQ(globalFeatureKey(feature_key::onboarding), "com.tamselplevik.features.onboarding");
}

TEST_F(FeatureDiscoveryTest, AGlobalHintReadsItsStoredValueAndWritesEveryTimeItIsSet) {
    (void)defaults.set(globalFeatureKey(feature_key::onboarding), true);
    GlobalFeatureDiscoveryState seen(feature_key::onboarding, defaults);
    EXPECT_EQ(seen.status(), Status::seen);

    GlobalFeatureDiscoveryState state("somethingNew", defaults);
    EXPECT_EQ(state.status(), Status::unseen);
    std::vector<Status> heard;
    state.statusChanged().connect([&](Status status) { heard.push_back(status); });
    state.setStatus(Status::unseen);
    // Written although unchanged.
    EXPECT_EQ(defaults.value(state.storageKey()), nlohmann::json(false));
    state.setStatus(Status::seen);
    state.setStatus(Status::seen);
    EXPECT_EQ(defaults.value(state.storageKey()), nlohmann::json(true));
    EXPECT_EQ(heard, std::vector<Status>{Status::seen});
}

// The hint follows the collection that is open: each collection has its own status, and switching
// back brings the first one's status back from the store.
TEST_F(FeatureDiscoveryTest, ACollectionHintFollowsTheOpenCollection) {
    platform::Observable<std::optional<Uuid>> current;
    CollectionFeatureDiscoveryState state(feature_key::aspectRatio, defaults);
    state.followCurrentCollection(current);
    EXPECT_EQ(state.collectionId(), std::nullopt);
    EXPECT_EQ(state.status(), Status::unseen);

    current.set(kFirst);
    EXPECT_EQ(state.collectionId(), kFirst);
    state.setStatus(Status::seen);
    EXPECT_TRUE(defaults.boolean(collectionFeatureKey(kFirst, feature_key::aspectRatio)));

    current.set(kSecond);
    EXPECT_EQ(state.status(), Status::unseen) << "seen in another collection only";
    // The reload writes back what it read.
    EXPECT_EQ(defaults.value(collectionFeatureKey(kSecond, feature_key::aspectRatio)), nlohmann::json(false));

    current.set(kFirst);
    EXPECT_EQ(state.status(), Status::seen);

    current.set(std::nullopt);
    EXPECT_EQ(state.status(), Status::unseen);
}

TEST_F(FeatureDiscoveryTest, TheSameCollectionAgainDoesNotReload) {
    CollectionFeatureDiscoveryState state(feature_key::colorPicker, defaults);
    state.setCollectionId(kFirst);
    (void)defaults.set(collectionFeatureKey(kFirst, feature_key::colorPicker), true);
    state.setCollectionId(kFirst);
    EXPECT_EQ(state.status(), Status::unseen);
    state.setCollectionId(kSecond);
    state.setCollectionId(kFirst);
    EXPECT_EQ(state.status(), Status::seen);
}

TEST_F(FeatureDiscoveryTest, WithoutACollectionASeenHintStaysInMemory) {
    CollectionFeatureDiscoveryState state(feature_key::background, defaults);
    std::vector<Status> heard;
    state.statusChanged().connect([&](Status status) { heard.push_back(status); });
    state.setStatus(Status::seen);
    EXPECT_EQ(state.status(), Status::seen);
    EXPECT_EQ(heard, std::vector<Status>{Status::seen});
    EXPECT_EQ(state.storageKey(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(defaults.file()));
}

TEST_F(FeatureDiscoveryTest, AHintFollowsTheOpenCollectionsSlugAcrossRuns) {
    // The same slug gives the same id in every run; other slugs give other ids.
    EXPECT_EQ(collectionHintId("holiday"), collectionHintId("holiday"));
    EXPECT_NE(collectionHintId("holiday"), collectionHintId("holiday-2"));
    EXPECT_EQ(collectionHintId("holiday").text()[14], '5');

    platform::Observable<std::optional<std::string>> openSlug{std::string("holiday")};
    {
        CurrentCollectionId current(openSlug);
        CollectionFeatureDiscoveryState state(feature_key::aspectRatio, defaults);
        state.followCurrentCollection(current.id);
        state.setStatus(Status::seen);
        openSlug.set(std::string("work"));
        EXPECT_EQ(state.status(), Status::unseen);
        openSlug.set(std::nullopt);
        EXPECT_EQ(current.id.get(), std::nullopt);
        EXPECT_EQ(state.status(), Status::unseen);
    }
    // A later run opening the same collection finds the hint seen.
    platform::SettingsStore reread{folder / "settings.json"};
    openSlug.set(std::string("holiday"));
    CurrentCollectionId current(openSlug);
    CollectionFeatureDiscoveryState state(feature_key::aspectRatio, reread);
    state.followCurrentCollection(current.id);
    EXPECT_EQ(state.status(), Status::seen);
}

}  // namespace
}  // namespace tamsel::ui
