// Memory while the application's own executors build and send a request with large inputs: the
// peak above what the job held before it ran (its pack, which keeps the inputs' bytes), each
// request sent to a loopback server in another process that reads and drops it and answers as the
// provider would.
//
//   scripts/build.sh --target app_request_memory_bench -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   build/bin/app_request_memory_bench
//
// Aims as for the provider library's requests (tolms_request_memory_bench): a JSON body with media
// peaks at no more than 1.5 times the media, a multipart form at no more than 64 MiB.
//
// Per bench:
//   media_MiB       the inputs the request carries
//   heap_peak_MiB   the most heap bytes live at once above the start (this program's own count)
//   rss_peak_MiB    the resident set's high-water mark above the start (0 where the kernel
//                   refuses the reset through /proc/self/clear_refs)
//   heap_per_media, rss_per_media   the peaks over the media

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/api_authenticator.hpp"
#include "accounts/service_test_support.hpp"
#include "clients/google/generic_ruck_executor.hpp"
#include "clients/openai_runway/openai_image_executor.hpp"
#include "discarding_server.hpp"
#include "heap_peak.hpp"
#include "jobs/image_parts.hpp"
#include "measuring.hpp"
#include "platform/atomic_file.hpp"
#include "platform/clock.hpp"
#include "platform/main_thread.hpp"
#include "records/ruck_pack.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

const std::size_t kImageBytes = tamsel::bench::sized(std::size_t{20} << 20, std::size_t{64} << 10);

std::string imageBytes(std::size_t seed) {
    std::string data(kImageBytes, '\0');
    for (std::size_t at = 0; at < data.size(); ++at) {
        data[at] = static_cast<char>((at * 131 + seed * 7) >> 3);
    }
    return data;
}

// Each server answers every request with one small picture, in its provider's words.
bench::DiscardingServer& geminiServer() {
    static bench::DiscardingServer server([](std::uint64_t) {
        return std::string(R"({"candidates":[{"content":{"parts":[)"
                           R"({"inlineData":{"mimeType":"image/png","data":"AAE="}}]}}]})");
    });
    return server;
}

bench::DiscardingServer& openAIServer() {
    static bench::DiscardingServer server(
        [](std::uint64_t) { return std::string(R"({"created":1,"data":[{"b64_json":"AAE="}]})"); });
    return server;
}

std::string base(const bench::DiscardingServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port);
}

records::Ruck job(records::Ruck::OutputKind kind) {
    records::Ruck ruck;
    ruck.id = platform::Uuid::random();
    ruck.interactionId = platform::Uuid::random();
    ruck.outputKind = kind;
    return ruck;
}

// A job folder with a prompt and `images` PNG inputs of 20 MiB, their bytes kept as the pack
// keeps them when it is built.
records::RuckPack pack(const fs::path& dir, std::size_t images) {
    records::RuckPack pack;
    pack.dir = dir;
    fs::create_directories(dir / "inputs");
    const auto add = [&](std::string kind, const std::string& name, std::string bytes) {
        const fs::path file = dir / "inputs" / name;
        if (!platform::writeFileAtomically(file, bytes, platform::Durability::none)) std::abort();
        records::RuckPack::Input input;
        input.file = file;
        input.kind = std::move(kind);
        input.tolmId = platform::Uuid::random();
        input.content.bytes = std::make_shared<const std::string>(std::move(bytes));
        pack.inputs.push_back(std::move(input));
    };
    add("text", "in_01_prompt.txt", "the same cat in each of these photos, now in a spacesuit");
    for (std::size_t i = 0; i < images; ++i) {
        add("image", "in_" + std::to_string(i + 2) + "_photo.png", imageBytes(i));
    }
    return pack;
}

// A Nano Banana image job with four input images of 20 MiB: a generate-content JSON body.
void BM_GeminiImageJobSent(benchmark::State& state) {
    constexpr std::size_t kImages = 4;
    platform::MainThread::initialize();
    const tamsel::testing::TempDir folder;
    const records::RuckPack inputs = pack(folder.path() / "RUCK", kImages);
    const accounts::ServiceLoader loader = accounts::testing::directLoader();
    platform::ManualClock clock;
    clients::GeminiJobServices services;
    services.authorization = clients::userKeyAuthorization("AIza-bench-key", base(geminiServer()) + "/v1beta/");
    services.imageParts = jobs::imagePartConversion(false, inputs.inputs);
    services.interactor = {base(geminiServer()) + "/v1beta/", &clock, &loader};
    const records::GenerationStatusNotifier notifier;
    const records::Ruck ruck = job(records::Ruck::OutputKind::image);
    bench::measurePeaks(state, double(kImages * kImageBytes), [&]() -> std::string {
        const auto results = clients::GenericRuckExecutor<clients::Gemini2_5FlashImage::GenerateImage>{}.execute(
            inputs, ruck, notifier, services);
        return results ? std::string() : results.error().message();
    });
}
BENCHMARK(BM_GeminiImageJobSent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));

// A GPT Image edit job with 16 input images of 20 MiB: a multipart form.
void BM_OpenAIImageEditJobSent(benchmark::State& state) {
    constexpr std::size_t kImages = 16;
    const tamsel::testing::TempDir folder;
    const records::RuckPack inputs = pack(folder.path() / "RUCK", kImages);
    const accounts::ServiceLoader loader = accounts::testing::directLoader();
    clients::OpenAIImageJobServices services;
    const clients::OpenAIAPIInteractor::Options options{*tolms::URL::parse(base(openAIServer()) + "/v1"),
                                                        *tolms::URL::parse(base(openAIServer()) + "/proxy/"), &loader,
                                                        folder.path()};
    services.makeInteractor = [&]() -> std::optional<clients::OpenAIAPIInteractor> {
        return clients::OpenAIAPIInteractor(accounts::APIAuthenticator::providerKey("sk-bench-key-0123456789"),
                                            options);
    };
    services.imageParts = jobs::imagePartConversion(false, inputs.inputs);
    services.report = [](const records::GenerationEvent::Value&) {};
    services.outputSize = [] { return clients::OpenAIGPTImage1Size::square1024x1024; };
    const records::Ruck ruck = job(records::Ruck::OutputKind::image);
    bench::measurePeaks(state, double(kImages * kImageBytes), [&]() -> std::string {
        const auto results = clients::OpenAIImageRuckExecutor{}.execute(inputs, ruck, services);
        return results ? std::string() : "the job failed";
    });
}
BENCHMARK(BM_OpenAIImageEditJobSent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));

}  // namespace

TAMSEL_BENCHMARK_MAIN();
