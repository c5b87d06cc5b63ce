/*
 * Runs the Wavespeed adapter against a scripted local API server and a second server acting as the
 * CDN that holds the outputs. A run uploads its media, posts the model's body to a route, polls
 * the prediction by its id and downloads the outputs it lists. The tests check the recorded
 * requests of each stage, above all which of them carry the key. Two of them walk the model
 * registry, so a model added for this provider makes them fail until its route is listed. The
 * others cover uploads, bad answers, escaping of ids, the metered proxy and the decoding of
 * statuses.
 */
#include "tolms/providers/wavespeed_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "provider_run_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/run/adapter_operations.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {
namespace {

using namespace testing;

// Wraps the data in the envelope that submit, status and upload replies share. The adapter reads
// everything from "data", so a reply without it fails to decode.
Answer status(nlohmann::json data) {
    return Answer::json(200, {{"code", 200}, {"message", "success"}, {"data", std::move(data)}});
}

// Adds the provider and its scripted routes to the shared run fixture, which supplies the API
// server, the run options and the output folder used throughout.
class WavespeedProviderTest : public testing::ProviderRunTest {
protected:
    // The version path belongs to the root given to the provider, so the routes scripted on the
    // server have to spell out "/api/v3" in full.
    std::string base() const { return server.baseUrl() + "/api/v3"; }
    // Builds a new provider on each call; tests may call it repeatedly because the key and the
    // root are the same every time.
    WavespeedProvider provider() const { return Tolms::wavespeed("ws-key", url(base())); }

    // The route takes the body and names prediction "pred-1", whose result answers `statuses` in turn.
    void scriptPrediction(const std::string& route, std::vector<Answer> statuses) {
        // The id in this reply is what leads the run to the result path scripted on the next line,
        // so the two must agree.
        server.answer("POST", "/api/v3/" + route, status({{"id", "pred-1"}, {"status", "created"}}));
        server.answerSequence(Route::exact("GET", "/api/v3/predictions/pred-1/result"), std::move(statuses));
    }

    // Gives every upload the same stored address. A test that needs to tell several uploads apart
    // scripts its own handler.
    void scriptUpload(const std::string& stored) {
        server.answer("POST", "/api/v3/media/upload/binary",
                      status({{"type", "image"}, {"download_url", stored}, {"filename", "image.png"}, {"size", 1}}));
    }

    // Asks the server anew each time, so it counts the status requests since the last
    // clearRequests().
    std::vector<RecordedRequest> polls() const { return server.requestsTo("GET", "/api/v3/predictions/pred-1/result"); }

    // Outputs are served from another origin, as the service's CDN serves them.
    FakeHttpServer cdn;
};

// Takes each text-only model from submit to the finished file. The table lists the route expected
// without media inputs.
TEST_F(WavespeedProviderTest, EveryCatalogueModelRunsEndToEnd) {
    struct Case {
        std::string model;
        std::string route;
    };
    const std::vector<Case> cases = {
        {"veo-3.1", "google/veo3.1/text-to-video"},
        {"veo-3.1-fast", "google/veo3.1-fast/text-to-video"},
        {"kling-3.0", "kwaivgi/kling-v3.0-std/text-to-video"},
        {"kling-3.0-pro", "kwaivgi/kling-v3.0-pro/text-to-video"},
        {"wan-2.6", "alibaba/wan-2.6/text-to-video"},
        {"vidu-q3", "vidu/q3/text-to-video"},
        {"seedance-1.5-pro", "bytedance/seedance-v1.5-pro/text-to-video"},
        {"nano-banana", "google/gemini-2.5-flash-image/text-to-image"},
        {"nano-banana-pro", "google/nano-banana-pro/text-to-image"},
        {"flux-2-pro", "wavespeed-ai/flux-2-pro/text-to-image"},
        {"flux-2-turbo", "wavespeed-ai/flux-2-turbo/text-to-image"},
        {"flux-2-klein", "wavespeed-ai/flux-2-klein-4b/text-to-image"},
        {"flux-kontext-pro", "wavespeed-ai/flux-kontext-pro/text-to-image"},
        {"seedream", "bytedance/seedream-v4.5"},
    };
    // Every model the catalogue serves on Wavespeed is in the table.
    std::vector<std::string> served;
    // Collects the models from the registry itself, so one that gains or loses this provider shows
    // up as a difference from the table.
    for (const auto& model : ModelRegistry::allModels()) {
        if (model->compatibleProviders().contains(ProviderType::wavespeed)) {
            served.push_back(model->id());
        }
    }
    std::vector<std::string> listed;
    for (const Case& c : cases) {
        listed.push_back(c.model);
    }
    // Registry and table are in different orders, so both lists are sorted before they are
    // compared.
    std::ranges::sort(served);
    std::ranges::sort(listed);
    EXPECT_EQ(served, listed);

    constexpr std::uint64_t kVideoSize = 300000;
    // Scripted once, before the loop: clearRequests() drops the recorded requests but the loop
    // relies on the answers staying in place.
    cdn.answer("GET", "/out/video.mp4", Answer::streamed(StreamedBody{.size = kVideoSize, .chunked = false}));
    cdn.answer("GET", "/out/image.png", Answer::text(200, kPngBytes, "image/png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        server.clearRequests();
        cdn.clearRequests();
        const std::shared_ptr<const Model> model = ModelRegistry::model(c.model);
        ASSERT_NE(model, nullptr);
        // Decides which CDN file the prediction names and, further down, which type of output is
        // expected.
        const bool video = model->outputConstraints().canOutputVideo();
        const std::string output = cdn.baseUrl() + (video ? "/out/video.mp4" : "/out/image.png");
        // "created" and "processing" both mean still running; only "completed" ends the polling.
        // That makes three status requests but two polling events, as the last answer is not a
        // wait.
        scriptPrediction(c.route, {status({{"id", "pred-1"}, {"status", "created"}}),
                                   status({{"id", "pred-1"}, {"status", "processing"}, {"outputs", {}}}),
                                   status({{"id", "pred-1"}, {"status", "completed"}, {"outputs", {output}}})});

        const InputBundle input{.texts = {"a kite over the dunes"}};
        const auto run = testing::record(provider().generate(model, input, options()));
        // Records the failure and goes on, so one broken model does not hide the results of those
        // after it.
        if (run.failure) {
            ADD_FAILURE() << run.failure->message();
            continue;
        }
        ASSERT_NE(run.completed(), nullptr);
        EXPECT_EQ(eventLines(run), wholeRunLines({"task pred-1", "polling 1", "polling 2"}));

        // The model's own body went to its route, with the key.
        const auto submitted = server.requestsTo("POST", "/api/v3/" + c.route);
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].header("Authorization"), "Bearer ws-key");
        EXPECT_EQ(submitted[0].header("Content-Type"), "application/json; charset=utf-8");
        // The reference cast throws if the model is not configurable, so this test requires it of
        // each listed model.
        const auto config =
            dynamic_cast<const ProviderConfigurableModel&>(*model).providerConfig(ProviderType::wavespeed);
        ASSERT_TRUE(config);
        // Builds the request a second time from the same input and options. The test thus checks
        // that the adapter sends what the model's builder makes, without repeating each model's
        // fields here.
        const AnyProviderRequest built = config->buildRequest(input, options());
        EXPECT_EQ(built.endpoint, c.route);
        // The built body is written out and parsed again so that both sides have been through JSON
        // text before they are compared.
        EXPECT_EQ(submitted[0].json(), nlohmann::json::parse(tamsel::platform::jsonValueOf(built.body).dump()));
        ASSERT_EQ(polls().size(), 3u);
        EXPECT_EQ(polls()[0].header("Authorization"), "Bearer ws-key");

        // The output came from the CDN, without the key, into the output folder.
        ASSERT_EQ(run.completed()->outputs.size(), 1u);
        const auto fetched = cdn.requests();
        // Exactly one request: the output is fetched once, and nothing else is asked of the CDN.
        ASSERT_EQ(fetched.size(), 1u);
        // The address comes from the reply and lies outside the API, so the key must not travel
        // with it.
        EXPECT_EQ(fetched[0].header("Authorization"), std::nullopt);
        if (video) {
            const auto* file = run.completed()->outputs[0].as<PipelineOutput::VideoFile>();
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->file.extension(), ".mp4");
            EXPECT_EQ(file->file.parent_path(), outputs.path());
            EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""),
                      tamsel::testing::generatedBytes(0, kVideoSize));
        } else {
            const auto* file = run.completed()->outputs[0].as<PipelineOutput::ImageFile>();
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->file.extension(), ".png");
            EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), kPngBytes);
        }
    }
}

// Mixes a file on disk with bytes in memory. Both must be stored before the submit, because the
// body refers to them by the addresses the uploads return.
TEST_F(WavespeedProviderTest, MediaInputsAreUploadedFirstAndFilesStreamFromDisk) {
    const Bytes onDisk = pngBytes(96, 64);
    const std::filesystem::path file = outputs.writeFile("inputs/reference.png", onDisk);
    const Bytes inMemory = pngBytes(64, 64);
    // Atomic because the uploads may arrive at the same time and the handler would then run on
    // more than one thread.
    std::atomic<int> uploads = 0;
    // Numbers the addresses, so that two uploads never share one.
    server.handle(Route::exact("POST", "/api/v3/media/upload/binary"), [&](const RecordedRequest&) {
        return status({{"download_url", "https://cdn.test/media/" + std::to_string(++uploads)}});
    });
    // The presence of images selects the "edit" route; the same model without them uses
    // "text-to-image".
    scriptPrediction("wavespeed-ai/flux-2-klein-4b/edit",
                     {status({{"status", "completed"}, {"outputs", {cdn.baseUrl() + "/out/image.png"}}})});
    cdn.answer("GET", "/out/image.png", Answer::text(200, kPngBytes, "image/png"));

    // The two images differ in size, 96 by 64 and 64 by 64, so their bytes can be told apart in
    // the comparison below.
    const InputBundle input{.texts = {"make it blue"},
                            .images = {PipelineInput::imageURL(*URL::parse("file://" + file.string())),
                                       PipelineInput::imageData(inMemory, ImageFormat::png)}};
    const auto run = testing::record(Tolms::Models::flux2Klein().generate(provider(), input, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();

    auto sent = server.requestsTo("POST", "/api/v3/media/upload/binary");
    ASSERT_EQ(sent.size(), 2u);
    std::vector<std::string> contents;
    for (const RecordedRequest& upload : sent) {
        EXPECT_EQ(upload.header("Authorization"), "Bearer ws-key");
        ASSERT_EQ(upload.parts.size(), 1u);
        const tamsel::testing::FormPart& part = upload.parts[0];
        EXPECT_EQ(part.name, "file");
        // The name sent is built from media kind and format, so the file's own name,
        // "reference.png", does not appear.
        EXPECT_EQ(part.filename, "image.png");
        EXPECT_EQ(part.contentType, "image/png");
        contents.push_back(part.content);
    }
    // The two lists load at the same time; compare as a set.
    std::ranges::sort(contents);
    std::vector<std::string> expected = {onDisk, inMemory};
    std::ranges::sort(expected);
    EXPECT_EQ(contents, expected);

    const auto submitted = server.requestsTo("POST", "/api/v3/wavespeed-ai/flux-2-klein-4b/edit");
    ASSERT_EQ(submitted.size(), 1u);
    // Two entries are needed, one for each input. Which number each got depends on the order in
    // which the uploads arrived, so only the common start of the address is checked.
    const nlohmann::json images = submitted[0].json()["images"];
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images) {
        EXPECT_TRUE(image.get<std::string>().starts_with("https://cdn.test/media/")) << image;
    }
}

// Complements the text-only test: models whose input constraints accept one image with a text are
// picked from the registry, and each must upload the file exactly once.
TEST_F(WavespeedProviderTest, ImageInputsGoUpFromDiskForEveryModelThatTakesThem) {
    // The route each model takes with a reference image, and whether its body refers to the image
    // (Veo's builder sends frames only, not a reference); models that take none are not listed.
    const std::map<std::string, std::pair<std::string, bool>> routes = {
        {"veo-3.1", {"google/veo3.1/text-to-video", false}},
        {"veo-3.1-fast", {"google/veo3.1-fast/text-to-video", false}},
        {"kling-3.0", {"kwaivgi/kling-v3.0-std/image-to-video", true}},
        {"kling-3.0-pro", {"kwaivgi/kling-v3.0-pro/image-to-video", true}},
        {"wan-2.6", {"alibaba/wan-2.6/image-to-video", true}},
        {"vidu-q3", {"vidu/q3/image-to-video", true}},
        {"seedance-1.5-pro", {"bytedance/seedance-v1.5-pro/image-to-video", true}},
        {"nano-banana", {"google/gemini-2.5-flash-image/edit", true}},
        {"nano-banana-pro", {"google/nano-banana-pro/edit", true}},
        {"flux-2-pro", {"wavespeed-ai/flux-2-pro/edit", true}},
        {"flux-2-klein", {"wavespeed-ai/flux-2-klein-4b/edit", true}},
        {"flux-kontext-pro", {"wavespeed-ai/flux-kontext-pro", true}},
    };
    const Bytes png = pngBytes(1280, 720);
    const std::filesystem::path file = outputs.writeFile("inputs/frame.png", png);
    const std::string stored = "https://cdn.test/media/frame.png";
    scriptUpload(stored);
    std::vector<std::string> taking;
    // The list of accepting models is collected along the way and compared with the table at the
    // end, so neither a missing nor a surplus route goes unnoticed.
    for (const auto& model : ModelRegistry::allModels()) {
        const InputBundle input{.texts = {"bring it to life"},
                                .images = {PipelineInput::imageURL(*URL::parse("file://" + file.string()))}};
        // Skips models not offered here and those for which no input constraint matches this
        // bundle.
        if (!model->compatibleProviders().contains(ProviderType::wavespeed) ||
            !model->inputConstraints().first(input)) {
            continue;
        }
        SCOPED_TRACE(model->id());
        taking.push_back(model->id());
        const auto route = routes.find(model->id());
        // Continues after the failure, as the remaining models can still be checked.
        if (route == routes.end()) {
            ADD_FAILURE() << "no route listed";
            continue;
        }
        server.clearRequests();
        // Unpacks the expected path and whether the stored address should occur in the submitted
        // body.
        const auto& [path, referenced] = route->second;
        // The output address has no extension, and the first status already completes the
        // prediction.
        scriptPrediction(path, {status({{"status", "completed"}, {"outputs", {cdn.baseUrl() + "/out/result"}}})});
        // No content type is given either, so the reply's bytes are the only thing that matches
        // the kind of output the model produces.
        cdn.answer("GET", "/out/result",
                   Answer::text(200, model->outputConstraints().canOutputVideo() ? kMp4Bytes : kPngBytes));
        const auto run = testing::record(provider().generate(model, input, options()));
        if (run.failure) {
            ADD_FAILURE() << run.failure->message();
            continue;
        }
        const auto uploads = server.requestsTo("POST", "/api/v3/media/upload/binary");
        ASSERT_EQ(uploads.size(), 1u);
        ASSERT_EQ(uploads[0].parts.size(), 1u);
        EXPECT_EQ(uploads[0].parts[0].filename, "image.png");
        // Compares inside EXPECT_TRUE so that a mismatch does not print the whole picture.
        EXPECT_TRUE(uploads[0].parts[0].content == png);
        // The body refers to the stored upload, as the model's builder places it.
        const auto submitted = server.requestsTo("POST", "/api/v3/" + path);
        ASSERT_EQ(submitted.size(), 1u);
        // The bundle as it should look after the upload: same text, with the file replaced by its
        // stored address. The builder's result for it is the body expected on the wire.
        const InputBundle loaded{.texts = input.texts, .images = {PipelineInput::imageURL(url(stored))}};
        const auto config =
            dynamic_cast<const ProviderConfigurableModel&>(*model).providerConfig(ProviderType::wavespeed);
        const AnyProviderRequest built = config->buildRequest(loaded, options());
        EXPECT_EQ(built.endpoint, path);
        EXPECT_EQ(submitted[0].json(), nlohmann::json::parse(tamsel::platform::jsonValueOf(built.body).dump()));
        // For the two Veo entries the flag is false: the upload still happens, but the address
        // must not turn up anywhere in the body.
        EXPECT_EQ(submitted[0].json().dump().find(stored) != std::string::npos, referenced) << submitted[0].body;
    }
    std::vector<std::string> listed;
    for (const auto& [model, route] : routes) {
        listed.push_back(model);
    }
    // Only this list needs sorting, since the other comes from a std::map and is already in key
    // order.
    std::ranges::sort(taking);
    EXPECT_EQ(taking, listed);
}

// Checks each format's file name and media type in the multipart part. The upload methods are
// called directly, without a model run.
TEST_F(WavespeedProviderTest, UploadsNameTheirMediaByDeclaredFormat) {
    struct Case {
        std::function<std::expected<URL, PipelineError>(const WavespeedProvider&, const Bytes&, const RequestModifier&)>
            upload;
        std::string filename;
        std::string mediaType;
    };
    // Returns a closure with the format bound, so that the table can hold image, video and audio
    // uploads behind one signature. The two helpers below do the same for their kinds.
    const auto image = [](ImageFormat f) {
        return [f](const WavespeedProvider& p, const Bytes& b, const RequestModifier& a) {
            return p.uploadImage(b, f, a, {});
        };
    };
    const auto video = [](VideoFormat f) {
        return [f](const WavespeedProvider& p, const Bytes& b, const RequestModifier& a) {
            return p.uploadVideo(b, f, a, {});
        };
    };
    const auto audio = [](AudioFormat f) {
        return [f](const WavespeedProvider& p, const Bytes& b, const RequestModifier& a) {
            return p.uploadAudio(b, f, a, {});
        };
    };
    // The file name is the media kind plus the format's own name, so JPEG goes out as
    // "image.jpeg". The media type may differ from it, as "video/quicktime" for mov and
    // "audio/mpeg" for mp3.
    const std::vector<Case> cases = {
        {image(ImageFormat::jpeg), "image.jpeg", "image/jpeg"},
        {image(ImageFormat::png), "image.png", "image/png"},
        {image(ImageFormat::webp), "image.webp", "image/webp"},
        {image(ImageFormat::gif), "image.gif", "image/gif"},
        {image(ImageFormat::tiff), "image.tiff", "image/tiff"},
        {image(ImageFormat::heic), "image.heic", "image/heic"},
        {image(ImageFormat::bmp), "image.bmp", "image/bmp"},
        {video(VideoFormat::mp4), "video.mp4", "video/mp4"},
        {video(VideoFormat::mov), "video.mov", "video/quicktime"},
        {video(VideoFormat::webm), "video.webm", "video/webm"},
        {video(VideoFormat::avi), "video.avi", "video/x-msvideo"},
        {video(VideoFormat::mkv), "video.mkv", "video/x-matroska"},
        {audio(AudioFormat::mp3), "audio.mp3", "audio/mpeg"},
        {audio(AudioFormat::wav), "audio.wav", "audio/wav"},
        {audio(AudioFormat::aac), "audio.aac", "audio/aac"},
        {audio(AudioFormat::flac), "audio.flac", "audio/flac"},
        {audio(AudioFormat::ogg), "audio.ogg", "audio/ogg"},
        {audio(AudioFormat::m4a), "audio.m4a", "audio/m4a"},
    };
    scriptUpload("https://cdn.test/media/stored.bin");
    const RequestModifier auth = provider().withAuth();
    // PNG bytes declared as JPEG go as declared.
    const Bytes bytes = "\x89PNG\r\n\x1a\n" + std::string(300, '\0');
    // Collects the Content-Type header of each upload, boundary included; equal boundaries would
    // collapse into one entry.
    std::set<std::string> boundaries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        server.clearRequests();
        const auto uploaded = c.upload(provider(), bytes, auth);
        ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
        EXPECT_EQ(uploaded->absoluteString(), "https://cdn.test/media/stored.bin");
        // The list was cleared for this round, so the first entry is this upload; at() throws if
        // nothing was sent.
        const RecordedRequest sent = server.requests().at(0);
        EXPECT_EQ(sent.path, "/api/v3/media/upload/binary");
        EXPECT_EQ(sent.header("Authorization"), "Bearer ws-key");
        ASSERT_EQ(sent.parts.size(), 1u);
        EXPECT_EQ(sent.parts[0].name, "file");
        EXPECT_EQ(sent.parts[0].filename, c.filename);
        EXPECT_EQ(sent.parts[0].contentType, c.mediaType);
        // The bytes hold line breaks and 300 zeros, so equality shows that the content is neither
        // cut at a zero nor altered by the multipart framing.
        EXPECT_EQ(sent.parts[0].content, bytes);
        const std::string type = sent.header("Content-Type").value_or("");
        ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
        boundaries.insert(type);
    }
    // As many distinct headers as uploads proves that each one had a boundary of its own.
    EXPECT_EQ(boundaries.size(), cases.size());
}

// Covers the methods that take a path. They must give the same form as the in-memory ones while
// reading the content from disk.
TEST_F(WavespeedProviderTest, FilesGoUpFromDiskByteForByte) {
    // Large enough that the transfer reads it in many pieces.
    const Bytes video = tamsel::testing::generatedBytes(7, 3 * 1024 * 1024 + 17);
    const std::filesystem::path file = outputs.writeFile("clip.mov", video);
    scriptUpload("https://cdn.test/media/clip");
    const RequestModifier auth = provider().withAuth();
    struct Case {
        std::function<std::expected<URL, PipelineError>(const std::filesystem::path&)> upload;
        std::string filename;
        std::string mediaType;
    };
    // All three send the same file. Its name, "clip.mov", and its content play no part: the
    // declared format alone sets the name and the type.
    const std::vector<Case> cases = {
        {[&](const auto& f) { return provider().uploadVideoFile(f, VideoFormat::mov, auth, {}); }, "video.mov",
         "video/quicktime"},
        {[&](const auto& f) { return provider().uploadImageFile(f, ImageFormat::webp, auth, {}); }, "image.webp",
         "image/webp"},
        {[&](const auto& f) { return provider().uploadAudioFile(f, AudioFormat::flac, auth, {}); }, "audio.flac",
         "audio/flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        server.clearRequests();
        const auto uploaded = c.upload(file);
        ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
        const RecordedRequest sent = server.requests().at(0);
        EXPECT_EQ(sent.header("Authorization"), "Bearer ws-key");
        // The length is announced in advance, so the form's total size must be known before the
        // file has been read through; a chunked transfer would set this header.
        EXPECT_EQ(sent.header("Transfer-Encoding"), std::nullopt);
        EXPECT_EQ(sent.header("Content-Length"), std::to_string(sent.body.size()));
        ASSERT_EQ(sent.parts.size(), 1u);
        EXPECT_EQ(sent.parts[0].filename, c.filename);
        EXPECT_EQ(sent.parts[0].contentType, c.mediaType);
        // Compared as a boolean so that a failure does not print three megabytes.
        EXPECT_TRUE(sent.parts[0].content == video);
    }

    // What is no regular file is refused before any request.
    server.clearRequests();
    // One path does not exist and the other is a directory; both are refused in the same way.
    for (const std::filesystem::path& bad : {outputs / "missing.mp4", outputs.path()}) {
        const auto refused = provider().uploadVideoFile(bad, VideoFormat::mp4, auth, {});
        ASSERT_FALSE(refused.has_value());
        ASSERT_NE(refused.error().as<PipelineError::DownloadFailed>(), nullptr) << refused.error().message();
        EXPECT_EQ(refused.error().as<PipelineError::DownloadFailed>()->url, bad.string());
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// An upload counts as successful only if the reply decodes and its address is a usable URL. HTTP
// errors are turned into typed failures first.
TEST_F(WavespeedProviderTest, UploadAnswersAreChecked) {
    struct Case {
        const char* label;
        Answer answer;
        std::string failure;
    };
    // An empty address and text that is no URL pass the decoding and fail at the URL check. A
    // differently spelled key or a missing envelope fails earlier, in the decoding.
    const std::vector<Case> cases = {
        {"empty address", status({{"download_url", ""}}), "Upload failed: Invalid upload URL returned"},
        {"no URL at all", status({{"download_url", "not a url"}}), "Upload failed: Invalid upload URL returned"},
        {"camel-case key", status({{"downloadUrl", "https://cdn.test/x"}}),
         "Output decoding failed: Failed to decode WavespeedResponse<WavespeedUploadData>: "},
        {"no envelope", Answer::json(200, {{"download_url", "https://cdn.test/x"}}),
         "Output decoding failed: Failed to decode WavespeedResponse<WavespeedUploadData>: "},
        {"key refused", Answer::text(401, "bad key"), "Authentication failed"},
        {"too many", Answer::text(429, "slow down").withHeader("Retry-After", "5"), "Rate limited. Retry after 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the answer of the round before on the same route.
        server.answer("POST", "/api/v3/media/upload/binary", c.answer);
        const auto uploaded = provider().uploadImage("img", ImageFormat::png, provider().withAuth(), {});
        ASSERT_FALSE(uploaded.has_value());
        // Compares only the beginning, since the decoder adds its own explanation after the fixed
        // part.
        EXPECT_TRUE(uploaded.error().message().starts_with(c.failure)) << uploaded.error().message();
    }
    server.answer("POST", "/api/v3/media/upload/binary", Answer::text(429, "").withHeader("Retry-After", "5"));
    const auto limited = provider().uploadImage("img", ImageFormat::png, provider().withAuth(), {});
    ASSERT_FALSE(limited.has_value());
    // The table compares the message only; here the typed error is opened to show that the header
    // "5" arrives as the number 5.0.
    ASSERT_NE(limited.error().as<PipelineError::RateLimited>(), nullptr);
    EXPECT_EQ(limited.error().as<PipelineError::RateLimited>()->retryAfter, 5.0);
}

// Each case scripts one thing going wrong between submit and download. Beside the message it
// checks how many status requests were made, which shows at what stage the run stopped.
TEST_F(WavespeedProviderTest, BadAnswersEndTheRunAndLeaveNoOutput) {
    struct Case {
        const char* label;
        // Run at the start of its round, because the cases script the same routes and the later
        // answer replaces the earlier.
        std::function<void()> script;
        std::string failure;
        // Status requests the run made.
        std::size_t polls;
    };
    const std::string route = "google/veo3.1/text-to-video";
    // Builds the script for a single status. The returned function copies the route and the data,
    // since it is called long after the argument has gone out of scope.
    const auto done = [&](nlohmann::json data) {
        return std::function<void()>([this, route, data] { scriptPrediction(route, {status(data)}); });
    };
    const std::vector<Case> cases = {
        {"submit refused", [&] { server.answer("POST", "/api/v3/" + route, Answer::text(500, "boom")); },
         "Server error (500): boom", 0},
        {"submit without an id",
         [&] {
             // Without an "id" member the reply does not decode. The next case sends an empty id,
             // which decodes but is refused as naming no task.
             server.answer("POST", "/api/v3/" + route, status({{"status", "created"}}));
         },
         "Output decoding failed: Failed to decode WavespeedResponse<WavespeedTaskData>: ", 0},
        {"submit naming no prediction",
         [&] {
             server.answer("POST", "/api/v3/" + route, status({{"id", ""}, {"status", "created"}}));
         },
         "Output decoding failed: the provider's reply names no task", 0},
        {"submit that is no JSON",
         [&] { server.answer("POST", "/api/v3/" + route, Answer::rawJson(200, "{\"data\":")); },
         "Output decoding failed: Failed to decode WavespeedResponse<WavespeedTaskData>: ", 0},
        {"status without a status", done({{"outputs", nlohmann::json::array()}}),
         "Output decoding failed: Failed to decode WavespeedResponse<WavespeedStatusData>: ", 1},
        {"outputs holding a number", done({{"status", "completed"}, {"outputs", {1}}}),
         "Output decoding failed: Failed to decode WavespeedResponse<WavespeedStatusData>: ", 1},
        {"failed with a reason", done({{"status", "failed"}, {"error", "prompt rejected"}}),
         "Task failed: prompt rejected", 1},
        {"failed without a reason", done({{"status", "failed"}, {"error", nullptr}}), "Task failed: Unknown error", 1},
        {"cancelled", done({{"status", "cancelled"}}), "Task failed: Unknown error", 1},
        {"given up by the service", done({{"status", "timeout"}, {"error", "took too long"}}),
         "Task failed: took too long", 1},
        {"status fetch refused", [&] { scriptPrediction(route, {Answer::text(404, "gone")}); },
         "Server error (404): gone", 1},
        {"download refused",
         [&] {
             // The status request succeeds and the failure comes from the CDN, so one poll is
             // expected; a 403 on the download is reported like a refused key.
             scriptPrediction(route, {status({{"status", "completed"}, {"outputs", {cdn.baseUrl() + "/out/x.mp4"}}})});
             cdn.answer("GET", "/out/x.mp4", Answer::text(403, "expired"));
         },
         "Authentication failed", 1},
        {"truncated download",
         [&] {
             scriptPrediction(route,
                              {status({{"status", "completed"}, {"outputs", {cdn.baseUrl() + "/out/cut.mp4"}}})});
             // Promises 200000 bytes and stops after 5000: the broken transfer must fail the run
             // and leave no partial file behind.
             cdn.answer("GET", "/out/cut.mp4",
                        Answer::streamed(StreamedBody{.size = 200000, .chunked = false, .dropAfter = 5000}));
         },
         "Network unavailable", 1},
        {"still running when the time is up",
         [&] {
             // Neither "Completed" with a capital nor "succeeded" ends a prediction; both read as
             // still running. Five polls are expected from two statuses, so the last one has to be
             // served repeatedly.
             scriptPrediction(route, {status({{"status", "Completed"}}), status({{"status", "succeeded"}})});
         },
         "Task timeout after 0.0048828125s", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        c.script();
        // A copy for this round, so the very short polling times set below do not affect the other
        // tests.
        GenerationOptions run = options();
        // Both powers of two, so that the attempt limit is exactly 5.
        run.pollingInterval = 0.0009765625;
        // Gives 0.0048828125, the figure quoted in the timeout message; divided by the interval it
        // is 5, the number of polls in the last case.
        run.timeout = 5 * 0.0009765625;
        const auto record = testing::record(Tolms::Models::veo3_1().generate(provider(), {.texts = {"go"}}, run));
        testing::expectGenerateFailure(record, c.failure);
        EXPECT_EQ(polls().size(), c.polls);
        // Watches the path that an empty id would lead to if its segment were dropped.
        EXPECT_TRUE(server.requestsTo("GET", "/api/v3/predictions/result").empty()) << "no id, no status request";
        // Whatever the stage of the failure, the output folder must be empty, temporary files
        // included.
        EXPECT_TRUE(filesIn(outputs.path()).empty());
    }

    // An empty error text is kept as it is.
    server.clearRequests();
    scriptPrediction(route, {status({{"status", "failed"}, {"error", ""}})});
    const auto empty = testing::record(Tolms::Models::veo3_1().generate(provider(), {.texts = {"go"}}, options()));
    ASSERT_TRUE(empty.failure);
    // The run's failure is a step failure wrapped around the cause, so the inner error is
    // compared. "Unknown error" stands in only for a missing or null text, not for an empty one.
    EXPECT_EQ(*empty.failure->as<PipelineError::StepFailed>()->underlying,
              PipelineError(PipelineError::TaskFailed{""}));
}

// Both refusals happen on the client: one while the body is turned into JSON, the other because
// the adapter has no way to run the model.
TEST_F(WavespeedProviderTest, WhatCannotBeSentIsRefusedBeforeAnyRequest) {
    auto nanScale = std::make_shared<testing::TestModel>();
    nanScale->outputs = OutputConstraints{{OutputElement::video()}};
    // The builder itself succeeds. JSON has no way to write NaN, so the encoding of cfgScale is
    // what fails, before anything is submitted.
    nanScale->configs.insert_or_assign(
        ProviderType::wavespeed,
        ProviderModelConfig("kwaivgi/x", std::nullopt, [](const InputBundle&, const GenerationOptions&) {
            return ProviderRequest<WavespeedKlingVideoRequest>{
                "kwaivgi/x/text-to-video",
                WavespeedKlingVideoRequest{.prompt = "p",
                                           .cfgScale = std::numeric_limits<double>::quiet_NaN(),
                                           .aspectRatio = "16:9",
                                           .duration = 5}};
        }));
    // The server is handed over so that the check can confirm no request reached it.
    expectRefusedBeforeAnyRequest(
        std::make_shared<WavespeedProvider>(provider()),
        {{nanScale, "Output encoding failed: Failed to encode WavespeedKlingVideoRequest: ", true},
         {soundModel(ProviderType::wavespeed), "Model not supported: Sound Model", true}},
        server);
}

// The id comes from the service and is placed in a path, so its slashes, "?" and "#" must not be
// read as structure.
TEST_F(WavespeedProviderTest, PredictionIdStaysOneSegment) {
    server.answer("POST", "/api/v3/google/veo3.1/text-to-video", status({{"id", "a/../../balance?x=1#y"}}));
    // Answers any GET below the root, so a wrongly built path is still recorded and appears in the
    // comparison. The failed status ends the run after one poll.
    server.answer(Route::prefix("GET", "/api/v3/"), status({{"status", "failed"}}));
    const auto run = testing::record(Tolms::Models::veo3_1().generate(provider(), {.texts = {"tide"}}, options()));
    ASSERT_TRUE(run.failure);
    std::vector<std::string> targets;
    for (const RecordedRequest& request : server.requests()) {
        if (request.method == "GET") {
            targets.push_back(request.target);
        }
    }
    // Each "/" becomes "%2F", "?" becomes "%3F" and "#" becomes "%23". The dots can stay, because
    // ".." without real slashes around it is no segment of its own.
    EXPECT_EQ(targets, std::vector<std::string>{"/api/v3/predictions/a%2F..%2F..%2Fbalance%3Fx=1%23y/result"});
}

// The key follows the destination of a download, not the kind of request: an output below the API
// root gets it, one on the CDN does not.
TEST_F(WavespeedProviderTest, OutputsOnTheAPIsOwnHostCarryTheKey) {
    scriptPrediction(
        "google/veo3.1/text-to-video",
        {status({{"status", "completed"}, {"outputs", {base() + "/files/a.mp4", "", cdn.baseUrl() + "/b.mp4"}}})});
    server.answer("GET", "/api/v3/files/a.mp4", Answer::text(200, kMp4Bytes + "first"));
    cdn.answer("GET", "/b.mp4", Answer::text(200, kMp4Bytes + "second"));
    const auto run = testing::record(Tolms::Models::veo3_1().generate(provider(), {.texts = {"tide"}}, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();
    const auto& produced = run.completed()->outputs;
    // Three addresses were listed but the empty one is skipped, so two files result, in the order
    // of the list.
    ASSERT_EQ(produced.size(), 2u);
    EXPECT_EQ(tamsel::platform::readFile(produced[0].as<PipelineOutput::VideoFile>()->file).value_or(""),
              kMp4Bytes + "first");
    EXPECT_EQ(tamsel::platform::readFile(produced[1].as<PipelineOutput::VideoFile>()->file).value_or(""),
              kMp4Bytes + "second");
    // Both downloads belong to the same run, so the difference in the header can only come from
    // the address.
    EXPECT_EQ(server.requestsTo("GET", "/api/v3/files/a.mp4").at(0).header("Authorization"), "Bearer ws-key");
    EXPECT_EQ(cdn.requestsTo("GET", "/b.mp4").at(0).header("Authorization"), std::nullopt);
}

// Sends a whole run through a relay that receives each API request at one address and learns the
// real target from a header.
TEST_F(WavespeedProviderTest, RunsThroughTheMeteredProxy) {
    const std::shared_ptr<const Model> model = ModelRegistry::model("flux-2-pro");
    ASSERT_NE(model, nullptr);
    FakeHttpServer proxy;
    const std::string api = "https://api.wavespeed.ai/api/v3/";
    // Submit and status arrive at the same path with different methods, so the route takes any
    // method and the handler tells them apart by the original URL.
    proxy.handle(Route::exact(std::string(tamsel::testing::kAnyMethod), "/relay"), [&](const RecordedRequest& request) {
        const std::string original = request.header("X-Tolms-Original-URL").value_or("");
        if (original == api + "wavespeed-ai/flux-2-pro/text-to-image") {
            return status({{"id", "p-9"}});
        }
        if (original == api + "predictions/p-9/result") {
            return status({{"status", "completed"}, {"outputs", {cdn.baseUrl() + "/out/1.png"}}});
        }
        // Puts the unexpected address into the reply, so that it can be read in the failure
        // message of the run.
        return Answer::text(404, "unknown " + original);
    });
    cdn.answer("GET", "/out/1.png", Answer::text(200, kPngBytes, "image/png"));
    // This setting is global and outlives the provider. It has to be undone before the test ends,
    // or later tests would go through a proxy that no longer exists.
    Tolms::useProxy(url(proxy.baseUrl() + "/relay"), "tok-1");
    // Created without an address of its own, so its requests are aimed at the public API and reach
    // the local proxy only because of the setting above.
    const WavespeedProvider direct = Tolms::wavespeed("ws-key");
    // The key and the proxy's headers come from separate modifiers and are joined here, because
    // the run is given its authorisation explicitly.
    const RequestModifier auth = HTTP::compose(direct.withAuth(), withProxyAuth(direct, *model));
    const auto run = testing::record(direct.generate(model, {.texts = {"a harbour"}}, options(), auth));
    // Must come before the first assertion: a failing ASSERT returns from the test at once and
    // would leave the proxy switched on.
    Tolms::useDirectConnection();
    ASSERT_FALSE(run.failure) << run.failure->message();
    ASSERT_EQ(run.completed()->outputs.size(), 1u);
    EXPECT_EQ(
        tamsel::platform::readFile(run.completed()->outputs[0].as<PipelineOutput::ImageFile>()->file).value_or(""),
        kPngBytes);

    const auto relayed = proxy.requests();
    // One submit and one status request. The download is not among them, as it goes to the CDN
    // directly.
    ASSERT_EQ(relayed.size(), 2u);
    const std::vector<std::string> expected = {api + "wavespeed-ai/flux-2-pro/text-to-image",
                                               api + "predictions/p-9/result"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(relayed[i].header("X-Tolms-Original-URL"), expected[i]);
        EXPECT_EQ(relayed[i].header("Authorization"), "Bearer ws-key");
        EXPECT_EQ(relayed[i].header("X-Tolms-Provider"), "wavespeed");
        EXPECT_EQ(relayed[i].header("X-Tolms-Model"), "flux-2-pro");
        EXPECT_EQ(relayed[i].header("X-Tolms-Proxy-Token"), "tok-1");
    }
    // The host is passed on separately from the full URL and bears neither scheme nor path.
    EXPECT_EQ(relayed[1].header("X-Tolms-Original-Host"), "api.wavespeed.ai");
    // The CDN is no host of the API, and the proxy relays only to those: the output comes straight
    // from it, with neither the key nor the proxy's token.
    const auto fetched = cdn.requestsTo("GET", "/out/1.png");
    ASSERT_EQ(fetched.size(), 1u);
    for (const char* name : {"Authorization", "X-Tolms-Provider", "X-Tolms-Model", "X-Tolms-Proxy-Token"}) {
        EXPECT_EQ(fetched[0].header(name), std::nullopt) << name;
    }
}

TEST(WavespeedStatusTest, FiveAnswers) {
    // The columns are finished, succeeded, failed and error text. Only the exact word "completed"
    // succeeds; "failed", "cancelled", "timeout" and "deleted" end in failure, and anything else,
    // even an empty string, counts as running. The error text is reported whatever the state, and
    // an empty text stays distinct from none. The lambda puts each row's data into the envelope
    // before it is decoded.
    testing::expectStatusReadings<WavespeedResponse<WavespeedStatusData>>(
        {
            {R"({"status":"completed","outputs":["https://x.test/a.png"]})", true, true, false, std::nullopt},
            {R"({"status":"completed","error":"late note"})", true, true, false, "late note"},
            {R"({"status":"failed","error":"nsfw"})", true, false, true, "nsfw"},
            {R"({"status":"failed","error":""})", true, false, true, ""},
            {R"({"status":"cancelled","error":null})", true, false, true, std::nullopt},
            {R"({"status":"timeout"})", true, false, true, std::nullopt},
            {R"({"status":"deleted"})", true, false, true, std::nullopt},
            {R"({"status":"processing","error":"not yet"})", false, false, false, "not yet"},
            {R"({"status":"created"})", false, false, false, std::nullopt},
            {R"({"status":"Completed"})", false, false, false, std::nullopt},
            {R"({"status":""})", false, false, false, std::nullopt},
        },
        [](const std::string& data) { return R"({"code":200,"message":"success","data":)" + data + "}"; });
}

// Turns decoded outputs into responses without a server. The order is kept because it decides the
// order of the files a run produces.
TEST(WavespeedStatusTest, OutputsBecomeURLResponsesInOrder) {
    struct Case {
        const char* data;
        std::vector<ProviderResponse> expected;
    };
    // An empty address is dropped without failing the others. An empty list, a null and a missing
    // member all come to the same empty result.
    const std::vector<Case> cases = {
        {R"({"status":"completed","outputs":["https://x.test/1.png","","https://x.test/2.png"]})",
         {ProviderResponse::url(url("https://x.test/1.png")), ProviderResponse::url(url("https://x.test/2.png"))}},
        {R"({"status":"completed","outputs":[]})", {}},
        {R"({"status":"completed","outputs":null})", {}},
        {R"({"status":"completed"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // Only "data" is present here, so "code" and "message" are not required for decoding.
        const auto decoded =
            HTTP::decodeJSON<WavespeedResponse<WavespeedStatusData>>(std::string(R"({"data":)") + c.data + "}");
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(WavespeedProvider::outputResponses(decoded->data.outputs), c.expected);
    }
    // Members beside those declared are ignored; a non-string output fails the whole reply.
    EXPECT_TRUE(HTTP::decodeJSON<WavespeedResponse<WavespeedTaskData>>(
                    R"({"code":200,"data":{"id":"p","urls":{"get":"x"},"status":"created"}})")
                    .has_value());
    // The list is not filtered by type: the number 1 makes the whole status undecodable, which in
    // a run ends it with a decoding failure.
    EXPECT_FALSE(
        HTTP::decodeJSON<WavespeedResponse<WavespeedStatusData>>(R"({"data":{"status":"completed","outputs":[1]}})")
            .has_value());
}

}  // namespace
}  // namespace tolms
