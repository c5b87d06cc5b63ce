// Which catalogue model runs on which provider, under which remote model id and with which input
// mode: the whole table, model by model in registry order, provider by provider.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "tolms/models/catalogue.hpp"
#include "tolms/models/model_registry.hpp"

namespace tolms {
namespace {

// Compares the model registry with a fixed table that has a row for each model and a column for
// each provider. A filled cell must match the model's provider configuration, its rate card must
// be present or absent as the row says, and building a request twice must give equal results; an
// empty cell demands neither configuration nor card. The filled columns of a row are also
// collected and compared with the providers the model itself reports. Rows are matched by
// position, so the table has to follow registry order.
struct Cell {
    std::string remoteModelId;
    std::optional<InputMode> inputMode;
};

using Row = std::array<std::optional<Cell>, 6>;  // in ProviderType order

// The cells are read by position, so a value in the wrong column is checked against another
// provider.
struct Entry {
    std::string id;
    Row cells;
    // Whether the model's request builders and rate cards are written; until they are, it is
    // configured on its providers but priced on none.
    bool written = false;
};

constexpr auto data = InputMode::data;
constexpr auto url = InputMode::url;
// Converts to an empty cell, meaning that the model does not run on that column's provider.
const std::nullopt_t none = std::nullopt;

// Leaving the mode out expects the configuration to report no input mode; it does not mean that
// the mode goes unchecked.
Cell cell(std::string id, std::optional<InputMode> mode = std::nullopt) {
    return {std::move(id), mode};
}

//            gemini, vertex, wavespeed, openai, runway, freepik
const Entry kTable[] = {
    {"veo-3.1",
     {cell("veo-3.1-generate-preview", data), cell("veo-3.1-generate-001"), cell("google/veo3.1"), none, none, none},
     true},
    {"veo-3.1-fast",
     {cell("veo-3.1-fast-generate-preview", data), cell("veo-3.1-fast-generate-001"), cell("google/veo3.1-fast"), none,
      none, none},
     true},
    {"sora-2", {none, none, none, cell("sora-2"), none, none}, true},
    {"sora-2-pro", {none, none, none, cell("sora-2-pro"), none, none}, true},
    {"gen4-turbo", {none, none, none, none, cell("gen4_turbo"), none}, true},
    {"gen4-aleph", {none, none, none, none, cell("aleph2"), none}, true},
    {"kling-3.0", {none, none, cell("kwaivgi/kling-v3.0-std"), none, none, cell("kling-v3-std", url)}, true},
    {"kling-3.0-pro", {none, none, cell("kwaivgi/kling-v3.0-pro"), none, none, cell("kling-v3-pro", url)}, true},
    {"wan-2.6", {none, none, cell("alibaba/wan-2.6"), none, none, cell("wan-v2-6", url)}, true},
    {"vidu-q3", {none, none, cell("vidu/q3"), none, none, none}, true},
    {"seedance-1.5-pro",
     {none, none, cell("bytedance/seedance-v1.5-pro"), none, none, cell("seedance-1-5-pro", url)},
     true},
    {"nano-banana",
     {cell("gemini-2.5-flash-image"), cell("gemini-2.5-flash-image-001"), cell("google/gemini-2.5-flash-image"), none,
      none, none},
     true},
    {"nano-banana-pro",
     {cell("gemini-3-pro-image-preview"), cell("gemini-3-pro-image-001"), cell("google/nano-banana-pro"), none, none,
      none},
     true},
    {"gpt-image-1", {none, none, none, cell("gpt-image-1"), none, none}, true},
    {"gpt-image-1.5", {none, none, none, cell("gpt-image-1.5"), none, none}, true},
    {"gen4-image", {none, none, none, none, cell("gen4_image"), none}, true},
    {"gen4-image-turbo", {none, none, none, none, cell("gen4_image_turbo"), none}, true},
    {"flux-2-pro", {none, none, cell("wavespeed-ai/flux-2-pro"), none, none, cell("flux-2-pro")}, true},
    {"flux-2-turbo", {none, none, cell("wavespeed-ai/flux-2-turbo"), none, none, cell("flux-2-turbo")}, true},
    {"flux-2-klein", {none, none, cell("wavespeed-ai/flux-2-klein-4b"), none, none, cell("flux-2-klein")}, true},
    {"flux-kontext-pro",
     {none, none, cell("wavespeed-ai/flux-kontext-pro"), none, none, cell("flux-kontext-pro")},
     true},
    {"seedream", {none, none, cell("bytedance/seedream-v4.5"), none, none, cell("seedream-v4-5")}, true},
    {"gpt-4o", {none, none, none, cell("gpt-4o"), none, none}, true},
    {"gpt-4o-mini", {none, none, none, cell("gpt-4o-mini"), none, none}, true},
    {"gemini-2.5-flash", {cell("gemini-2.5-flash", data), cell("gemini-2.5-flash"), none, none, none, none}, true},
};

// The providers whose adapters address the remote model id themselves; on the other two the
// model chooses the endpoint.
bool sendsToRemoteModelId(ProviderType provider) {
    // Written as exclusions, so a provider added to ProviderType is expected to use the remote id
    // unless it is listed here.
    return provider != ProviderType::wavespeed && provider != ProviderType::freepik;
}

TEST(ProviderTableTest, EveryModelOnEveryProvider) {
    const auto& models = ModelRegistry::allModels();
    // Must stop the test on a mismatch, because the loop indexes the registry by table row and
    // could otherwise run past its end.
    ASSERT_EQ(models.size(), std::size(kTable));
    // One text and one image serve every model, whatever it requires, because requests are built
    // here without validating the input first.
    const InputBundle bundle{.texts = {"a lighthouse"}, .images = {PipelineInput::imageData("i", ImageFormat::png)}};

    for (std::size_t row = 0; row < std::size(kTable); ++row) {
        const Entry& expected = kTable[row];
        // A cast to a reference throws std::bad_cast when a model lacks the interface, so every
        // registered model has to be both provider-configurable and price-estimating.
        const auto& model = dynamic_cast<const ProviderConfigurableModel&>(*models[row]);
        const auto& priced = dynamic_cast<const PriceEstimatingModel&>(*models[row]);
        // A different id means that the rows are out of step, and every later comparison would be
        // made against the wrong model.
        ASSERT_EQ(model.id(), expected.id);

        std::set<ProviderType> configured;
        for (ProviderType provider : ProviderType::allCases()) {
            SCOPED_TRACE(expected.id + " on " + std::string(rawValue(provider)));
            // The provider's numeric value is the column index. Reordering ProviderType shifts the
            // meaning of the columns, and a seventh provider would need a wider Row.
            const std::optional<Cell>& cell = expected.cells[static_cast<std::size_t>(provider)];
            const std::optional<ProviderModelConfig> config = model.providerConfig(provider);
            const std::optional<PriceQuote::RateCard> card = priced.rateCard(provider, {});
            // Skips the checks below, which dereference both the cell and the configuration.
            if (!cell) {
                EXPECT_FALSE(config);
                EXPECT_FALSE(card);
                continue;
            }
            configured.insert(provider);
            ASSERT_TRUE(config);
            EXPECT_EQ(config->modelId(), cell->remoteModelId);
            EXPECT_EQ(config->inputMode(), cell->inputMode);
            ASSERT_EQ(card.has_value(), expected.written);
            if (card) {
                EXPECT_EQ(card->currency, PriceQuote::currencyOf(provider));
            }

            // A fresh configuration on every call; both build the same request.
            const AnyProviderRequest first = config->buildRequest(bundle, {});
            const AnyProviderRequest second = model.providerConfig(provider)->buildRequest(bundle, {});
            EXPECT_EQ(first.endpoint, second.endpoint);
            // The bodies are compared as JSON, which works the same way whichever request type a
            // model uses.
            EXPECT_EQ(tamsel::platform::jsonValueOf(first.body), tamsel::platform::jsonValueOf(second.body));
            // Elsewhere the endpoint may extend the id: with the image in this bundle, nano-banana
            // on Wavespeed goes to its remote id followed by "/edit".
            if (sendsToRemoteModelId(provider) || !expected.written) {
                EXPECT_EQ(first.endpoint, cell->remoteModelId);
            }
        }
        // For kling-3.0, for example, the set holds Wavespeed and Freepik, the two filled columns
        // of its row.
        EXPECT_EQ(model.compatibleProviders(), configured) << expected.id;

        // Only the two Kling models have a poll path of their own, and they share it; other models
        // that run on Freepik, such as wan-2.6, must report none.
        const bool kling = expected.id == "kling-3.0" || expected.id == "kling-3.0-pro";
        EXPECT_EQ(model.freepikPollPath(), kling ? std::optional<std::string>("v1/ai/video/kling-v3") : std::nullopt)
            << expected.id;
    }
}

}  // namespace
}  // namespace tolms
