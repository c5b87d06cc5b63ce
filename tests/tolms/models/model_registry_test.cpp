/*
 * Checks the registry's lookup by name, its two listings and its use from several threads. A table
 * drives the lookups and records which model each spelling finds, if any. The listings are then
 * compared with each other, so that names, models and lookups have to agree on content and order.
 * Adding, removing or reordering models or aliases changes the fixed counts and positions expected
 * here.
 */
#include "tolms/models/model_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolms {
namespace {

struct Lookup {
    const char* label;
    std::string name;
    std::optional<std::string> id;  // of the model found; nothing when none is
};

// A name has to match a whole alias once lower-cased; blanks are not trimmed and separators are
// not evened out. So "gen-4-turbo" finds gen4-turbo, while "Gen-4 Turbo", with a space in place of
// the second dash, finds nothing.
const Lookup kLookups[] = {
    {"id", "veo-3.1", "veo-3.1"},
    {"aliasInCapitals", "VEO3.1", "veo-3.1"},
    {"mixedCase", "vEo-3.1", "veo-3.1"},
    {"shortAlias", "fast", "veo-3.1-fast"},
    {"klingShort", "kling3", "kling-3.0"},
    {"viduShort", "vidu", "vidu-q3"},
    {"displayNameIsNoAlias", "Gen-4 Turbo", std::nullopt},
    {"dashedRunwayAlias", "gen-4-turbo", "gen4-turbo"},
    {"runwayIdentifierInCapitals", "GEN4_TURBO", "gen4-turbo"},
    {"imageIdentifierFindsNanoBanana", "gemini-2.5-flash-image", "nano-banana"},
    {"textModel", "gemini-2.5-flash", "gemini-2.5-flash"},
    {"identifierThatIsAnAlias", "Seedream-V4-5", "seedream"},
    {"displayNameOfSeedream", "Seedream v4.5", std::nullopt},
    {"leadingBlank", " veo-3.1", std::nullopt},
    {"trailingBlank", "veo-3.1 ", std::nullopt},
    {"empty", "", std::nullopt},
    {"unknownVersion", "gpt-image-1.0", std::nullopt},
    // Full Unicode lower-casing: the Kelvin sign lower-cases to "k"; a capital dotted I to "i"
    // followed by a combining dot, which is no alias.
    {"kelvinSign", "\u212Aling3", "kling-3.0"},
    {"dottedCapitalI", "V\u0130DU", std::nullopt},
};

class ModelRegistryLookupTest : public ::testing::TestWithParam<Lookup> {};

TEST_P(ModelRegistryLookupTest, FindsByAliasWithoutRegardToCase) {
    const Lookup& lookup = GetParam();
    const auto found = ModelRegistry::model(lookup.name);
    if (!lookup.id) {
        // The streamed id is evaluated only if the check fails, which is when found is not null,
        // so a passing lookup never dereferences the null pointer.
        EXPECT_EQ(found, nullptr) << found->id();
        return;
    }
    // Stops the test on null, because the next line dereferences the result.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id(), *lookup.id);
}

INSTANTIATE_TEST_SUITE_P(All, ModelRegistryLookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ModelRegistryTest, TheListHoldsTwentyFiveDistinctModelsAndIsTheSameOnEveryCall) {
    const auto& models = ModelRegistry::allModels();
    ASSERT_EQ(models.size(), 25u);
    // Compares addresses: every call must return a reference to one list, not an equal copy.
    EXPECT_EQ(&models, &ModelRegistry::allModels());
    // A set drops duplicates, so a size equal to the list's proves that the ids are distinct.
    std::set<std::string> ids;
    for (const auto& model : models) {
        ids.insert(model->id());
    }
    EXPECT_EQ(ids.size(), 25u);
    EXPECT_EQ(models.front()->id(), "veo-3.1");
    EXPECT_EQ(models.back()->id(), "gemini-2.5-flash");
}

TEST(ModelRegistryTest, AllNamesAreEveryAliasInOrderAndEachFindsItsOwnModel) {
    const std::vector<std::string> names = ModelRegistry::allNames();
    ASSERT_EQ(names.size(), 69u);
    // Names are grouped by model: the first two, "veo-3.1" and "veo3.1", both find the model
    // veo-3.1.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"veo-3.1", "veo3.1", "veo-3.1-fast"}));
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"gemini-2.5-flash", "gemini2.5flash", "gemini-2-5-flash"}));

    // Model after model, alias after alias; no alias belongs to two models, so each finds the
    // model it came from.
    std::size_t next = 0;
    for (const auto& model : ModelRegistry::allModels()) {
        for (const std::string& alias : model->aliases()) {
            // Guards the index below in case the models hold more aliases than the list has names.
            ASSERT_LT(next, names.size());
            EXPECT_EQ(names[next++], alias);
            // Shared pointers compare by address, so the lookup must return the very object held
            // in the list.
            EXPECT_EQ(ModelRegistry::model(alias), model) << alias;
        }
    }
    // An alias shared by two models would appear twice in the names and make the set smaller.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(ModelRegistryTest, ConcurrentFirstUsesAllSeeTheSameList) {
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that their calls to the registry overlap
    // as far as possible.
    std::latch start(kThreads);
    // Both vectors are sized before the threads start and each thread writes only its own index,
    // so no lock is needed and nothing is reallocated.
    std::vector<const void*> lists(kThreads);
    std::vector<std::shared_ptr<const Model>> found(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            found[static_cast<std::size_t>(i)] = ModelRegistry::model("sora2");
            lists[static_cast<std::size_t>(i)] = &ModelRegistry::allModels();
        });
    }
    // Joining makes the threads' writes visible here; the results must not be read earlier.
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(lists[static_cast<std::size_t>(i)], lists[0]);
        ASSERT_NE(found[static_cast<std::size_t>(i)], nullptr);
        // Ties the lookup to a position: the model found as "sora2" has to stay third in the list.
        EXPECT_EQ(found[static_cast<std::size_t>(i)], ModelRegistry::allModels()[2]);
    }
}

}  // namespace
}  // namespace tolms
