// Memory while a request with large media is built and sent: the peak above what the caller held
// before (its inputs), for the largest bodies the catalogue sends, each sent to a loopback server
// in another process that reads and drops it.
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_request_memory_bench && build/bin/tolms_request_memory_bench
//
// Aims: a JSON body with media peaks at no more than 1.5 times the media (their base64 text alone
// is 1.33 times); a multipart form of files on disk at no more than 64 MiB, whatever their size.
//
// Per bench:
//   media_MiB       the media the body carries
//   heap_peak_MiB   the most heap bytes live at once above the start (this program's own count)
//   rss_peak_MiB    the resident set's high-water mark above the start (0 where the kernel
//                   refuses the reset through /proc/self/clear_refs)
//   heap_per_media, rss_per_media   the peaks over the media

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "discarding_server.hpp"
#include "heap_peak.hpp"
#include "measuring.hpp"
#include "support/temp_dir.hpp"
#include "tolms/core/http.hpp"
#include "tolms/models/nano_banana.hpp"
#include "tolms/models/veo3_1.hpp"
#include "tolms/providers/openai_provider.hpp"

namespace {

using namespace tolms;

const std::size_t kImageBytes = tamsel::bench::sized(std::size_t{20} << 20, std::size_t{64} << 10);

Bytes imageBytes(std::size_t seed) {
    Bytes data(kImageBytes, '\0');
    for (std::size_t at = 0; at < data.size(); ++at) {
        data[at] = static_cast<char>((at * 131 + seed * 7) >> 3);
    }
    return data;
}

std::vector<PipelineInput> images(std::size_t count) {
    std::vector<PipelineInput> made;
    for (std::size_t i = 0; i < count; ++i) {
        made.push_back(PipelineInput::imageData(imageBytes(i), ImageFormat::png));
    }
    return made;
}

tamsel::bench::DiscardingServer& server() {
    static tamsel::bench::DiscardingServer discarding;
    return discarding;
}

URLRequest post() {
    return HTTP::method("POST")(*HTTP::forURL("http://127.0.0.1:" + std::to_string(server().port) + "/upload"));
}

// The peaks of `send` (build a request and send it), with the server started before the measuring.
template <class Send>
void measure(benchmark::State& state, double media, Send send) {
    server();
    tamsel::bench::measurePeaks(state, media, send);
}

// The reply tells how many bytes arrived; anything but the body's length is a failure.
std::string sent(const std::expected<URLRequest, HTTPError>& request) {
    if (!request) {
        return request.error().message();
    }
    const std::uint64_t length = request->bodyStream ? request->bodyStream->size() : request->body->size();
    const auto reply = HTTP::send(*request);
    if (!reply) {
        return reply.error().message();
    }
    return *reply == std::to_string(length) ? std::string() : "the server received " + *reply + " bytes";
}

// Nano Banana's generate-content body with 14 reference images of 20 MiB, as the Gemini adapter
// builds and sends it.
void BM_NanoBananaBodySent(benchmark::State& state) {
    const InputBundle input{.texts = {"the same cat in each of these photos, now in a spacesuit"},
                            .images = images(14)};
    const ProviderModelConfig config = *NanoBanana().providerConfig(ProviderType::gemini);
    measure(state, 14.0 * kImageBytes, [&] {
        const AnyProviderRequest built = config.buildRequest(input, {});
        return sent(HTTP::jsonBody(*built.body.get<GeminiImageRequest>())(post()));
    });
}
BENCHMARK(BM_NanoBananaBodySent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));

// Veo's prediction body with a first and a last frame of 20 MiB each.
void BM_VeoFramesBodySent(benchmark::State& state) {
    std::vector<PipelineInput> frames = images(2);
    const InputBundle input{
        .texts = {"the tide comes in"},
        .positionedImages = {PositionedImageReference(frames[0], 0.0), PositionedImageReference(frames[1], 1.0)}};
    frames.clear();
    measure(state, 2.0 * kImageBytes,
            [&] { return sent(HTTP::jsonBody(Veo3_1Family::geminiRequest(input, {}))(post())); });
}
BENCHMARK(BM_VeoFramesBodySent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tamsel::bench::iterations(3));

// A GPT Image edit form with 16 input images of 20 MiB held in memory.
void BM_GPTImageEditFormSent(benchmark::State& state) {
    const std::vector<PipelineInput> inputs = images(16);
    measure(state, 16.0 * kImageBytes, [&] {
        auto parts = OpenAIProvider::makeImageEditParts("gpt-image-1", "the same cat", inputs, {});
        if (!parts) {
            return parts.error().message();
        }
        auto form = HTTP::multipartStream(*parts, "bench-boundary");
        if (!form) {
            return form.error().message();
        }
        return sent((*form)(post()));
    });
}
BENCHMARK(BM_GPTImageEditFormSent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));

// The same form made of 16 files of 20 MiB on disk.
void BM_MultipartFromFilesSent(benchmark::State& state) {
    const tamsel::testing::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < 16; ++i) {
        files.push_back(dir.writeFile("image" + std::to_string(i) + ".png", imageBytes(i)));
    }
    measure(state, 16.0 * kImageBytes, [&] {
        std::vector<HTTP::MultipartPart> parts{HTTP::MultipartPart::field("model", "gpt-image-1"),
                                               HTTP::MultipartPart::field("prompt", "the same cat")};
        for (const std::filesystem::path& file : files) {
            parts.push_back(HTTP::MultipartPart::fileOnDisk("image[]", file.filename().string(), "image/png", file));
        }
        auto form = HTTP::multipartStream(parts, "bench-boundary");
        if (!form) {
            return form.error().message();
        }
        return sent((*form)(post()));
    });
}
BENCHMARK(BM_MultipartFromFilesSent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(tamsel::bench::iterations(3));

}  // namespace

TAMSEL_BENCHMARK_MAIN();
