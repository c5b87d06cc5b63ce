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
// A 30 MB generate-content answer with three images in base64, read as the adapter reads it (the
// answer's record, then each image decoded into an output in memory) against the least that
// reading it needs: the answer's flat index, and each image's base64 decoded where it lies.
// Counter "x_index_plus_base64": the ratio of the two; the aim is at most 2.
//
// A Veo run whose finished operation names a 256 MiB video on the same server: the video is
// streamed into the output folder. Counter "peak_above_start_MiB": the peak resident memory above
// the level before the run (the server streams from a generator and holds no copy).

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "measuring.hpp"
#include "platform/base64.hpp"
#include "platform/json_index.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"

namespace {

const std::size_t kImageSize = tamsel::bench::sized<std::size_t>(1 << 20, 16 << 10);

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
    const int kRounds = tamsel::bench::sized(50, 2);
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

constexpr std::size_t kLargeImages = 3;
const std::size_t kLargeImageSize = tamsel::bench::sized<std::size_t>(7'500'000, 75'000);  // 10 MB of base64 each

const std::string& largeAnswer() {
    static const std::string text = [] {
        nlohmann::json parts = nlohmann::json::array();
        for (std::size_t i = 0; i < kLargeImages; ++i) {
            parts.push_back({{"inlineData",
                              {{"mimeType", "image/png"},
                               {"data", tamsel::platform::base64Encode(
                                            tamsel::testing::generatedBytes(i * kLargeImageSize, kLargeImageSize))}}}});
        }
        return nlohmann::json{{"candidates", {{{"content", {{"parts", parts}}}}}},
                              {"usageMetadata", {{"promptTokenCount", 10}}}}
            .dump();
    }();
    return text;
}

double secondsOf(const std::function<void()>& work, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        work();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_GeminiLargeAnswerDecode(benchmark::State& state) {
    const std::string& text = largeAnswer();
    const tolms::GenerationOptions inMemory;
    const auto readAsAdapter = [&] {
        auto reply =
            tolms::HTTP::decodeJSON<tolms::GeminiImageGenerateResponse>(std::make_shared<const tolms::Bytes>(text));
        if (!reply) {
            state.SkipWithError(reply.error().reason().c_str());
            return;
        }
        for (const auto& image : reply->inlineImages()) {
            auto output =
                tolms::PipelineOutput::saveOrReturnBase64(image.data.text(), tolms::ImageFormat::png, inMemory);
            benchmark::DoNotOptimize(output);
        }
    };
    const auto leastNeeded = [&] {
        const tolms::Bytes body = text;  // the adapter's reading starts from a body of its own too
        const auto index = tamsel::platform::JsonIndex::build(body);
        for (const auto candidate : index->root().find("candidates")->elements()) {
            for (const auto part : candidate.find("content")->find("parts")->elements()) {
                auto bytes = tamsel::platform::base64DecodeToString(part.find("inlineData")->find("data")->raw());
                benchmark::DoNotOptimize(bytes);
            }
        }
    };
    double adapterSeconds = 0;
    for (auto _ : state) {
        adapterSeconds += secondsOf(readAsAdapter, 1);
    }
    adapterSeconds /= static_cast<double>(state.iterations());
    const double leastSeconds = secondsOf(leastNeeded, 5);
    state.counters["least_ms"] = leastSeconds * 1e3;
    state.counters["x_index_plus_base64"] = adapterSeconds / leastSeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_GeminiVideoRunToFolder(benchmark::State& state) {
    const std::uint64_t kVideoSize = tamsel::bench::sized(256ULL << 20, 1ULL << 20);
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
BENCHMARK(BM_GeminiVideoRunToFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));
BENCHMARK(BM_GeminiLargeAnswerDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeminiImageExchange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

TAMSEL_BENCHMARK_MAIN();
