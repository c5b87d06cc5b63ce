// The model catalogue's hot questions: finding a model by a name a request carries, and pricing a
// generation before it starts (rate card, usage estimate, quote).
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_catalogue_bench && build/bin/tolms_catalogue_bench
//
// Aims: a lookup by alias under 1 µs, the price estimate of one model on one provider under
// 20 µs.

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "measuring.hpp"
#include "tolms/constraints/price.hpp"
#include "tolms/models/model_registry.hpp"

namespace {

using namespace tolms;

// Names as requests carry them: ids, short aliases, other letter cases, and names that match
// nothing (which compare against every alias).
const std::vector<std::string> kNames = {
    "veo-3.1",          "Fast",          "gen4_turbo", "KLING3",      "nanobanana-pro",
    "gemini-2.5-flash", "seedream-v4-5", "gpt-mini",   "Gen-4 Turbo", "unknown-model",
};

void BM_RegistryLookupByAlias(benchmark::State& state) {
    ModelRegistry::allModels();  // built before timing
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModelRegistry::model(kNames[next]));
        next = (next + 1) % kNames.size();
    }
}
BENCHMARK(BM_RegistryLookupByAlias);

void BM_RegistryLookupMiss(benchmark::State& state) {
    ModelRegistry::allModels();
    const std::string name = "no-such-model-anywhere";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModelRegistry::model(name));
    }
}
BENCHMARK(BM_RegistryLookupMiss);

// What the price-estimate step asks of one model on each provider it runs on: the rate card, then,
// when there is one, the usage estimate and the quote. Argument: the model's place in the registry.
void BM_PriceEstimateDispatch(benchmark::State& state) {
    const auto& model = ModelRegistry::allModels()[static_cast<std::size_t>(state.range(0))];
    const auto& priced = dynamic_cast<const PriceEstimatingModel&>(*model);
    const std::set<ProviderType> compatible = model->compatibleProviders();
    const std::vector<ProviderType> providers(compatible.begin(), compatible.end());
    const InputBundle bundle{.texts = {"a lighthouse on a cliff at dusk, waves breaking below"},
                             .images = {PipelineInput::imageData(Bytes(1024, '\x01'), ImageFormat::png)}};
    const GenerationOptions options;
    std::size_t next = 0;
    for (auto _ : state) {
        const ProviderType provider = providers[next];
        next = (next + 1) % providers.size();
        if (const auto card = priced.rateCard(provider, options)) {
            const PriceUsage usage = priced.estimatedUsage(bundle, options);
            benchmark::DoNotOptimize(
                PriceQuote::quote(PriceQuote::Kind::estimate, provider, model->id(), *card, usage));
        }
    }
    state.SetLabel(model->id());
}
BENCHMARK(BM_PriceEstimateDispatch)->DenseRange(0, 24);

// The quote alone, on a card of the usual shape (tokens per million and a price per output), so
// that the decimal arithmetic is measured whatever the models' cards hold.
void BM_QuoteTwoRates(benchmark::State& state) {
    const PriceQuote::RateCard card{"USD",
                                    {PriceQuote::Rate(PriceQuote::Unit::inputTokens, 0.3, 1000000),
                                     PriceQuote::Rate(PriceQuote::Unit::outputImages, 0.039, 1)}};
    PriceUsage usage;
    usage.inputTokens = 1234;
    usage.outputImages = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::gemini, "m", card, usage));
    }
}
BENCHMARK(BM_QuoteTwoRates);

}  // namespace

TAMSEL_BENCHMARK_MAIN();
