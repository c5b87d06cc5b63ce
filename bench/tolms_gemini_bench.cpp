// What one image generation through the Gemini API adapter costs the library, against the fake
// server answering at once.
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_gemini_bench && build/bin/tolms_gemini_bench
//
// A Nano Banana run from the facade: validate, estimate the price, generate (one loopback
// exchange whose answer carries a 1 MiB image in base64), turn the image into an output (in
// memory, or written into an output folder), record the actual price. The counter "overhead_ms"
// is the mean time of a run minus the mean time of decoding that image's base64 alone: what the
// pipeline, the adapter, the exchange and the JSON reading add to the work the image itself
// needs. The aim is under 5 ms. The "<Step>_ms" counters are the mean time of each step.
//
// A Veo run whose finished operation names a 256 MiB video on the same server: the video is
// streamed into the output folder. Counter "peak_above_start_MiB": the peak resident memory above
// the level before the run (the server streams from a generator and holds no copy).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "measuring.hpp"
#include "platform/base64.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"

namespace {

constexpr std::size_t kImageSize = 1 << 20;

const std::string& imageBase64() {
    static const std::string text = tamsel::platform::base64Encode(tamsel::testing::generatedBytes(0, kImageSize));
    return text;
}

tamsel::testing::FakeHttpServer& geminiServer() {
    static tamsel::testing::FakeHttpServer server;
    static const bool scripted = [] {
        server.answer(
            "POST", "/v1beta/models/gemini-2.5-flash-image:generateContent",
            tamsel::testing::Answer::json(
                200, {{"candidates",
                       {{{"content",
                          {{"parts", {{{"inlineData", {{"mimeType", "image/png"}, {"data", imageBase64()}}}}}}}}}}},
                      {"usageMetadata", {{"promptTokenCount", 10}, {"candidatesTokenCount", 1290}}}}));
        return true;
    }();
    (void)scripted;
    return server;
}

double meanDecodeSeconds() {
    constexpr int kRounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        auto bytes = tamsel::platform::base64DecodeToString(imageBase64());
        benchmark::DoNotOptimize(bytes);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void runImageGeneration(benchmark::State& state, bool toFolder) {
    auto& server = geminiServer();
    const tolms::GeminiAPIProvider provider =
        tolms::Tolms::gemini("bench-key", tolms::URL::parse(server.baseUrl() + "/v1beta"));
    const tolms::NanoBanana model = tolms::Tolms::Models::nanoBanana();
    tamsel::testing::TempDir folder("tolms-gemini-bench-");
    tolms::GenerationOptions options;
    if (toFolder) {
        options.outputDirectory = folder.path();
    }
    const tolms::InputBundle input{.texts = {"a lighthouse at night"}};

    double runSeconds = 0;
    std::map<std::string, double> stepSeconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool completed = false;
        for (auto& element : model.generate(provider, input, options).collect()) {
            if (!element) {
                state.SkipWithError(element.error().message().c_str());
                return;
            }
            if (const auto* done = element->as<tolms::PipelineEvent::Completed>()) {
                completed = true;
                for (const tolms::StepInfo& step : done->steps) {
                    stepSeconds[step.name] += step.duration;
                }
            }
        }
        runSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!completed) {
            state.SkipWithError("the run did not complete");
            return;
        }
        server.clearRequests();
    }
    const double meanRun = runSeconds / static_cast<double>(state.iterations());
    state.counters["run_ms"] = meanRun * 1e3;
    state.counters["overhead_ms"] = (meanRun - meanDecodeSeconds()) * 1e3;
    for (const auto& [name, seconds] : stepSeconds) {
        state.counters[name + "_ms"] = seconds / static_cast<double>(state.iterations()) * 1e3;
    }
}

void BM_GeminiImageRunInMemory(benchmark::State& state) {
    runImageGeneration(state, false);
}
void BM_GeminiImageRunToFolder(benchmark::State& state) {
    runImageGeneration(state, true);
}

// The parts of one run on their own: the exchange with the body kept as bytes, and with the body
// read as the image answer.
void BM_GeminiImageExchange(benchmark::State& state) {
    auto& server = geminiServer();
    const tolms::URLRequest request =
        tolms::HTTP::compose(tolms::HTTP::method("POST"), tolms::HTTP::body("{}"))(tolms::HTTP::forURL(
            *tolms::URL::parse(server.baseUrl() + "/v1beta/models/gemini-2.5-flash-image:generateContent")));
    const bool decode = state.range(0) != 0;
    for (auto _ : state) {
        if (decode) {
            auto reply = tolms::HTTP::send<tolms::GeminiImageGenerateResponse>(request);
            benchmark::DoNotOptimize(reply);
        } else {
            auto reply = tolms::HTTP::send(request);
            benchmark::DoNotOptimize(reply);
        }
        server.clearRequests();
    }
}

void BM_GeminiVideoRunToFolder(benchmark::State& state) {
    constexpr std::uint64_t kVideoSize = 256ULL << 20;
    tamsel::testing::FakeHttpServer server;
    const std::string operation = "models/veo-3.1-generate-preview/operations/bench";
    server.answer("POST", "/v1beta/models/veo-3.1-generate-preview:predictLongRunning",
                  tamsel::testing::Answer::json(200, {{"name", operation}}));
    nlohmann::json sample;
    sample["video"]["uri"] = server.baseUrl() + "/v1beta/files/big:download?alt=media";
    nlohmann::json finished;
    finished["done"] = true;
    finished["response"]["generateVideoResponse"]["generatedSamples"] = nlohmann::json::array({sample});
    server.answer("GET", "/v1beta/" + operation, tamsel::testing::Answer::json(200, finished));
    tamsel::testing::StreamedBody body;
    body.size = kVideoSize;
    body.chunked = false;
    body.chunkSize = 256 * 1024;
    server.answer("GET", "/v1beta/files/big:download", tamsel::testing::Answer::streamed(body));
    const tolms::GeminiAPIProvider provider =
        tolms::Tolms::gemini("bench-key", tolms::URL::parse(server.baseUrl() + "/v1beta"));
    const auto model = tolms::Tolms::Models::veo3_1();
    const tolms::InputBundle input{.texts = {"surf"}};

    double peakAbove = 0;
    for (auto _ : state) {
        tamsel::testing::TempDir folder("tolms-gemini-bench-");
        tolms::GenerationOptions options;
        options.outputDirectory = folder.path();
        const tamsel::bench::PeakAboveStart memory;
        for (auto& element : model.generate(provider, input, options).collect()) {
            if (!element) {
                state.SkipWithError(element.error().message().c_str());
                return;
            }
        }
        peakAbove = std::max(peakAbove, memory.bytes());
        server.clearRequests();
    }
    state.counters["peak_above_start_MiB"] = peakAbove / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoSize));
}

}  // namespace

BENCHMARK(BM_GeminiImageRunInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeminiImageRunToFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeminiVideoRunToFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GeminiImageExchange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
