#include "tolms/models/catalogue.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "tolms/models/model_registry.hpp"

namespace tolms {
namespace {

using P = ProviderType;

struct Identity {
    std::function<std::shared_ptr<const Model>()> make;
    std::string id;
    std::string name;
    std::string version;
    std::string modelIdentifier;
    std::vector<std::string> aliases;
    std::set<ProviderType> compatibleProviders;
};

template <class M>
std::function<std::shared_ptr<const Model>()> maker() {
    return [] { return std::make_shared<const M>(); };
}

// In catalogue order.
const Identity kCatalogue[] = {
    {maker<Tolms::Veo3_1>(),
     "veo-3.1",
     "Veo 3.1",
     "3.1",
     "veo-3.1",
     {"veo-3.1", "veo3.1"},
     {P::gemini, P::vertex, P::wavespeed}},
    {maker<Tolms::Veo3_1Fast>(),
     "veo-3.1-fast",
     "Veo 3.1 Fast",
     "3.1",
     "veo-3.1-fast",
     {"veo-3.1-fast", "veo3.1-fast", "veo-fast", "fast"},
     {P::gemini, P::vertex, P::wavespeed}},
    {maker<Sora2>(), "sora-2", "Sora 2", "2.0", "sora-2", {"sora-2", "sora2"}, {P::openai}},
    {maker<Sora2Pro>(),
     "sora-2-pro",
     "Sora 2 Pro",
     "2.0",
     "sora-2-pro",
     {"sora-2-pro", "sora2-pro", "sora-pro"},
     {P::openai}},
    {maker<Gen4Turbo>(),
     "gen4-turbo",
     "Gen-4 Turbo",
     "4",
     "gen4_turbo",
     {"gen4-turbo", "gen4_turbo", "gen-4-turbo"},
     {P::runway}},
    {maker<Gen4Aleph>(),
     "gen4-aleph",
     "Gen-4 Aleph",
     "4",
     "gen4_aleph",
     {"gen4-aleph", "gen4_aleph", "gen-4-aleph"},
     {P::runway}},
    {maker<Kling3_0>(),
     "kling-3.0",
     "Kling 3.0",
     "3.0",
     "kling-3.0",
     {"kling-3.0", "kling3.0", "kling-v3.0", "kling3"},
     {P::wavespeed, P::freepik}},
    {maker<Kling3_0Pro>(),
     "kling-3.0-pro",
     "Kling 3.0 Pro",
     "3.0",
     "kling-3.0-pro",
     {"kling-3.0-pro", "kling3.0-pro", "kling-v3.0-pro", "kling3-pro"},
     {P::wavespeed, P::freepik}},
    {maker<Wan2_6>(),
     "wan-2.6",
     "Wan 2.6",
     "2.6",
     "wan-2.6",
     {"wan-2.6", "wan2.6", "wan-v2.6", "wan2"},
     {P::wavespeed, P::freepik}},
    {maker<ViduQ3>(), "vidu-q3", "Vidu Q3", "q3", "vidu-q3", {"vidu-q3", "viduq3", "vidu"}, {P::wavespeed}},
    {maker<Seedance1_5Pro>(),
     "seedance-1.5-pro",
     "Seedance 1.5 Pro",
     "1.5",
     "seedance-1.5-pro",
     {"seedance-1.5-pro", "seedance1.5pro", "seedance-1.5", "seedance"},
     {P::wavespeed, P::freepik}},
    {maker<NanoBanana>(),
     "nano-banana",
     "Nano Banana",
     "2.5",
     "gemini-2.5-flash-image",
     {"nano-banana", "nanobanana", "gemini-2.5-flash-image"},
     {P::gemini, P::vertex, P::wavespeed}},
    {maker<NanoBananaPro>(),
     "nano-banana-pro",
     "Nano Banana Pro",
     "3.0",
     "gemini-3-pro-image",
     {"nano-banana-pro", "nanobanana-pro", "nano-pro", "gemini-3-pro-image"},
     {P::gemini, P::vertex, P::wavespeed}},
    {maker<GPTImage1>(),
     "gpt-image-1",
     "GPT Image 1",
     "1.0",
     "gpt-image-1",
     {"gpt-image-1", "gpt-image-1-0", "gptimage1"},
     {P::openai}},
    {maker<GPTImage1_5>(),
     "gpt-image-1.5",
     "GPT Image 1.5",
     "1.5",
     "gpt-image-1.5",
     {"gpt-image-1.5", "gpt-image-1-5", "gptimage1.5"},
     {P::openai}},
    {maker<Gen4Image>(),
     "gen4-image",
     "Gen-4 Image",
     "4",
     "gen4_image",
     {"gen4-image", "gen4_image", "gen-4-image"},
     {P::runway}},
    {maker<Gen4ImageTurbo>(),
     "gen4-image-turbo",
     "Gen-4 Image Turbo",
     "4",
     "gen4_image_turbo",
     {"gen4-image-turbo", "gen4_image_turbo", "gen-4-image-turbo"},
     {P::runway}},
    {maker<Flux2Pro>(), "flux-2-pro", "Flux 2 Pro", "2", "flux-2-pro", {"flux-2-pro"}, {P::freepik, P::wavespeed}},
    {maker<Flux2Turbo>(),
     "flux-2-turbo",
     "Flux 2 Turbo",
     "2",
     "flux-2-turbo",
     {"flux-2-turbo"},
     {P::freepik, P::wavespeed}},
    {maker<Flux2Klein>(),
     "flux-2-klein",
     "Flux 2 Klein",
     "2",
     "flux-2-klein",
     {"flux-2-klein"},
     {P::freepik, P::wavespeed}},
    {maker<FluxKontextPro>(),
     "flux-kontext-pro",
     "Flux Kontext Pro",
     "1",
     "flux-kontext-pro",
     {"flux-kontext-pro"},
     {P::freepik, P::wavespeed}},
    {maker<Seedream>(),
     "seedream",
     "Seedream v4.5",
     "4.5",
     "seedream-v4-5",
     {"seedream", "seedream-v4-5"},
     {P::freepik, P::wavespeed}},
    {maker<GPT4o>(), "gpt-4o", "GPT-4o", "4.0", "gpt-4o", {"gpt-4o", "gpt4o"}, {P::openai}},
    {maker<GPT4oMini>(),
     "gpt-4o-mini",
     "GPT-4o Mini",
     "4.0",
     "gpt-4o-mini",
     {"gpt-4o-mini", "gpt4o-mini", "gpt-mini"},
     {P::openai}},
    {maker<Tolms::Gemini2_5Flash>(),
     "gemini-2.5-flash",
     "Gemini 2.5 Flash",
     "2.5",
     "gemini-2.5-flash",
     {"gemini-2.5-flash", "gemini2.5flash", "gemini-2-5-flash"},
     {P::gemini, P::vertex}},
};

class CatalogueIdentityTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CatalogueIdentityTest, TheNoArgumentConstructorSetsTheIdentityAndTheRegistryHoldsThatType) {
    const Identity& expected = kCatalogue[GetParam()];
    const std::shared_ptr<const Model> model = expected.make();
    EXPECT_EQ(model->id(), expected.id);
    EXPECT_EQ(model->name(), expected.name);
    EXPECT_EQ(model->version(), expected.version);
    EXPECT_EQ(model->modelIdentifier(), expected.modelIdentifier);
    EXPECT_EQ(model->aliases(), expected.aliases);
    EXPECT_EQ(model->aliases().front(), model->id());
    EXPECT_EQ(model->compatibleProviders(), expected.compatibleProviders);
    EXPECT_FALSE(model->remark());
    // Every catalogue model can be configured and priced.
    EXPECT_NE(dynamic_cast<const ProviderConfigurableModel*>(model.get()), nullptr);
    EXPECT_NE(dynamic_cast<const PriceEstimatingModel*>(model.get()), nullptr);

    // The registry's entry at the same place is a value of the same type.
    const auto& registered = ModelRegistry::allModels();
    ASSERT_EQ(registered.size(), std::size(kCatalogue));
    const Model& entry = *registered[GetParam()];
    EXPECT_EQ(typeid(entry), typeid(*model));
    EXPECT_EQ(entry.id(), expected.id);
}

INSTANTIATE_TEST_SUITE_P(All, CatalogueIdentityTest, ::testing::Range<std::size_t>(0, std::size(kCatalogue)),
                         [](const auto& info) {
                             std::string name = kCatalogue[info.param].id;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Each type keeps its constraints in one store that every value of the type hands out. Pairs
// share stores as listed; Sora 2 Pro keeps a copy of Sora 2's inputs in a store of its own.
TEST(CatalogueStoresTest, StoresAreBuiltOncePerTypeAndSharedWithinPairs) {
    const Sora2 first;
    const Sora2 second;
    EXPECT_EQ(&first.inputConstraints(), &second.inputConstraints());
    EXPECT_EQ(&first.outputConstraints(), &second.outputConstraints());

    struct Pair {
        std::shared_ptr<const Model> a;
        std::shared_ptr<const Model> b;
        bool sharesInputs;
        bool sharesOutputs;
    };
    const Pair pairs[] = {
        {maker<NanoBanana>()(), maker<NanoBananaPro>()(), true, true},
        {maker<Tolms::Veo3_1>()(), maker<Tolms::Veo3_1Fast>()(), true, true},
        {maker<Kling3_0>()(), maker<Kling3_0Pro>()(), true, true},
        {maker<GPT4o>()(), maker<GPT4oMini>()(), true, true},
        {maker<Gen4Image>()(), maker<Gen4ImageTurbo>()(), false, true},
        {maker<Sora2>()(), maker<Sora2Pro>()(), false, false},
        {maker<Gen4Turbo>()(), maker<Gen4Aleph>()(), false, false},
        {maker<Flux2Pro>()(), maker<Flux2Turbo>()(), false, false},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.a->id());
        EXPECT_EQ(&pair.a->inputConstraints() == &pair.b->inputConstraints(), pair.sharesInputs);
        EXPECT_EQ(&pair.a->outputConstraints() == &pair.b->outputConstraints(), pair.sharesOutputs);
    }
    EXPECT_EQ(Sora2Pro().inputConstraints(), Sora2().inputConstraints());
}

}  // namespace
}  // namespace tolms
