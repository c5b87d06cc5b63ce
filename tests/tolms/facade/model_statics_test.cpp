#include "tolms/facade/model_statics.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tolms/models/model_registry.hpp"

namespace tolms {
namespace {

namespace Models = Tolms::Models;

// Each ready-made value has its concrete type, not the model interface.
static_assert(std::is_same_v<decltype(Models::veo3_1()), Tolms::Veo3_1>);
static_assert(std::is_same_v<decltype(Models::gemini2_5Flash()), Tolms::Gemini2_5Flash>);
static_assert(std::is_same_v<decltype(Models::seedream()), Seedream>);
static_assert(std::is_same_v<decltype(Models::gpt4o()), GPT4o>);

using Identity =
    std::tuple<std::string, std::string, std::string, std::string, std::vector<std::string>, std::set<ProviderType>>;

Identity identity(const Model& model) {
    return {model.id(),      model.name(),
            model.version(), model.modelIdentifier(),
            model.aliases(), model.compatibleProviders()};
}

template <class M>
Identity built() {
    return identity(M());
}

struct Ready {
    const char* property;
    std::function<Identity()> read;
    std::function<Identity()> construct;
    std::string id;
    std::string name;
};

template <class M>
Ready ready(const char* property, M (*read)(), std::string id, std::string name) {
    return {property, [read] { return identity(read()); }, built<M>, std::move(id), std::move(name)};
}

const Ready kReady[] = {
    ready("veo3_1", Models::veo3_1, "veo-3.1", "Veo 3.1"),
    ready("veo3_1Fast", Models::veo3_1Fast, "veo-3.1-fast", "Veo 3.1 Fast"),
    ready("sora2", Models::sora2, "sora-2", "Sora 2"),
    ready("sora2Pro", Models::sora2Pro, "sora-2-pro", "Sora 2 Pro"),
    ready("nanoBanana", Models::nanoBanana, "nano-banana", "Nano Banana"),
    ready("nanoBananaPro", Models::nanoBananaPro, "nano-banana-pro", "Nano Banana Pro"),
    ready("gen4Turbo", Models::gen4Turbo, "gen4-turbo", "Gen-4 Turbo"),
    ready("gen4Aleph", Models::gen4Aleph, "gen4-aleph", "Gen-4 Aleph"),
    ready("kling3_0", Models::kling3_0, "kling-3.0", "Kling 3.0"),
    ready("kling3_0Pro", Models::kling3_0Pro, "kling-3.0-pro", "Kling 3.0 Pro"),
    ready("wan2_6", Models::wan2_6, "wan-2.6", "Wan 2.6"),
    ready("viduQ3", Models::viduQ3, "vidu-q3", "Vidu Q3"),
    ready("seedance1_5Pro", Models::seedance1_5Pro, "seedance-1.5-pro", "Seedance 1.5 Pro"),
    ready("gen4Image", Models::gen4Image, "gen4-image", "Gen-4 Image"),
    ready("gen4ImageTurbo", Models::gen4ImageTurbo, "gen4-image-turbo", "Gen-4 Image Turbo"),
    ready("gpt4o", Models::gpt4o, "gpt-4o", "GPT-4o"),
    ready("gpt4oMini", Models::gpt4oMini, "gpt-4o-mini", "GPT-4o Mini"),
    ready("gptImage1", Models::gptImage1, "gpt-image-1", "GPT Image 1"),
    ready("gemini2_5Flash", Models::gemini2_5Flash, "gemini-2.5-flash", "Gemini 2.5 Flash"),
    ready("flux2Pro", Models::flux2Pro, "flux-2-pro", "Flux 2 Pro"),
    ready("flux2Turbo", Models::flux2Turbo, "flux-2-turbo", "Flux 2 Turbo"),
    ready("flux2Klein", Models::flux2Klein, "flux-2-klein", "Flux 2 Klein"),
    ready("fluxKontextPro", Models::fluxKontextPro, "flux-kontext-pro", "Flux Kontext Pro"),
    ready("seedream", Models::seedream, "seedream", "Seedream v4.5"),
};

class ModelStaticsTest : public ::testing::TestWithParam<Ready> {};

TEST_P(ModelStaticsTest, EachIsTheValueItsTypeBuildsAndStaysTheSame) {
    const Ready& r = GetParam();
    const Identity first = r.read();
    EXPECT_EQ(std::get<0>(first), r.id);
    EXPECT_EQ(std::get<1>(first), r.name);
    EXPECT_EQ(first, r.construct());
    EXPECT_EQ(r.read(), first);
}

INSTANTIATE_TEST_SUITE_P(All, ModelStaticsTest, ::testing::ValuesIn(kReady),
                         [](const auto& info) { return std::string(info.param.property); });

TEST(ModelStaticsTest, IdentifiersThatDifferFromTheId) {
    const Seedream seedream = Models::seedream();
    EXPECT_EQ(seedream.id(), "seedream");
    EXPECT_EQ(seedream.name(), "Seedream v4.5");
    EXPECT_EQ(seedream.modelIdentifier(), "seedream-v4-5");
    EXPECT_EQ(identity(Models::seedream()), identity(seedream));

    EXPECT_EQ(Models::gen4Turbo().id(), "gen4-turbo");
    EXPECT_EQ(Models::gen4Turbo().modelIdentifier(), "gen4_turbo");
}

// GPT Image 1.5 has no ready-made value; a host builds it or takes the registry's.
TEST(ModelStaticsTest, TheReadyMadeValuesCoverTheCatalogueButGptImage1_5) {
    std::set<std::string> ready;
    for (const Ready& r : kReady) {
        ready.insert(r.id);
    }
    std::set<std::string> catalogue;
    for (const auto& model : ModelRegistry::allModels()) {
        catalogue.insert(model->id());
    }
    ASSERT_TRUE(catalogue.contains("gpt-image-1.5"));
    EXPECT_FALSE(ready.contains("gpt-image-1.5"));
    catalogue.erase("gpt-image-1.5");
    EXPECT_EQ(ready, catalogue);

    EXPECT_EQ(GPTImage1_5().id(), "gpt-image-1.5");
    ASSERT_NE(ModelRegistry::model("gpt-image-1.5"), nullptr);
}

TEST(ModelStaticsTest, ConcurrentFirstReadsAllGetTheSameValue) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<Identity> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[static_cast<std::size_t>(i)] = identity(Models::gpt4o());
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const Identity& value : seen) {
        EXPECT_EQ(value, built<GPT4o>());
    }
}

}  // namespace
}  // namespace tolms
