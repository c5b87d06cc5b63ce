// Whole runs of every adapter through the metered proxy: the client's ProxyTransport on one side,
// the proxy's server side (request decoding and forwarding) hosted by a fake server on the other.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "provider_run_support.hpp"
#include "tolms/core/proxy_header.hpp"
#include "tolms/facade/tolms.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/proxy_server.hpp"
#include "tolms/run/adapter_operations.hpp"

namespace tolms {
namespace {

using namespace testing;

// The metered proxy as a service hosts it: every request is decoded and forwarded by the proxy's
// server side. The provider's hosts are played by the fake server `provider`: a forwarded request
// keeps its method, fields, path and query, and only its scheme, host and port change.
class HostedProxy {
public:
    // Only the provider's address is copied, so that server must be listening whenever a request
    // is forwarded. The handler captures this, so the object has to stay where it was built; the
    // mutex member enforces that by ruling out copies and moves.
    explicit HostedProxy(const FakeHttpServer& provider) : providerBase_(provider.baseUrl()) {
        server_.handle(Route::exact(std::string(tamsel::testing::kAnyMethod), "/relay"),
                       [this](const RecordedRequest& received) { return relay(received); });
    }

    URL url() const { return testing::url(server_.baseUrl() + "/relay"); }
    // What the proxy refused, in order.
    std::vector<std::string> refusals() const {
        const std::lock_guard lock(mutex_);
        return refusals_;
    }
    // Requests as they arrived at the proxy, before decoding: they still carry the X-Tolms fields,
    // and refused ones are among them. The tests read the original URLs and the token from here.
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    // Plays one proxied exchange from start to end: rebuild the client's request, decode it, then
    // either answer 403 with the refusal or send the forwarded request to the fake provider and
    // copy the answer back. An error status from the provider is passed on as it is; only a failed
    // exchange becomes a dropped connection.
    Answer relay(const RecordedRequest& received) {
        URLRequest incoming;
        incoming.httpMethod = received.method;
        for (const auto& [name, value] : received.headers) {
            incoming.headers.set(name, value);
        }
        if (!received.body.empty()) {
            incoming.setBody(received.body);
        }
        // decode applies the checks on both the fields and the body. A refusal returns before
        // anything is forwarded, which is what lets the tests demand a request count of zero at
        // the provider.
        const auto decoded = ProxyRequestHandler::decode(incoming);
        if (!decoded) {
            const std::lock_guard lock(mutex_);
            refusals_.push_back(decoded.error().message());
            return Answer::text(403, decoded.error().message());
        }
        URLRequest forwarded = ProxyRequestHandler::forward(*decoded);
        const std::string original = forwarded.url->absoluteString();
        forwarded.url =
            URL::parse(providerBase_ + original.substr(original.find('/', std::string_view("https://").size())));
        // A DefaultTransport of its own goes straight to the fake provider. The client side of the
        // same process is set to use this very proxy, so a request sent the client's way would
        // come round again.
        auto answer = DefaultTransport().data(forwarded, {});
        if (!answer || !answer->response.http) {
            return Answer::dropped();
        }
        const HTTPURLResponse& response = *answer->response.http;
        Answer relayed = Answer::text(response.statusCode, std::move(answer->body),
                                      response.value("Content-Type").value_or("application/octet-stream"));
        // Content-Type was already given to Answer::text. The length, encoding and connection
        // fields describe the exchange with the provider, while the fake server frames this answer
        // itself. Everything else passes, and has to: the Gemini upload finds its next address in
        // X-Goog-Upload-URL.
        for (const auto& [name, value] : response.headers.entries()) {
            const std::string lowered = tamsel::platform::asciiLowercased(name);
            if (lowered != "content-type" && lowered != "content-length" && lowered != "transfer-encoding" &&
                lowered != "connection" && lowered != "keep-alive") {
                relayed.withHeader(name, value);
            }
        }
        return relayed;
    }

    std::string providerBase_;
    FakeHttpServer server_;
    // Guards refusals_, which relay appends to while a test may be reading; mutable so that the
    // const refusals() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> refusals_;
};

// Fixture in which a request's destination shows the way it took. server plays the providers' own
// hosts, which are reached through the proxy, and cdn stands for the hosts the client must contact
// directly, so a request that went the wrong way turns up in the wrong record.
class ProxyRunTest : public ProviderRunTest {
protected:
    // "tok-1" is the token the tests look for on relayed requests. The setting is made through a
    // static call and outlives the test object, so TearDown has to undo it: the proxy's server
    // goes away with the fixture.
    void SetUp() override { Tolms::useProxy(proxy.url(), "tok-1"); }
    void TearDown() override { Tolms::useDirectConnection(); }

    // The run of the catalogue model on the adapter, identified to the proxy as the client does it.
    RunRecord runThroughProxy(const Provider& adapter, const std::string& modelId, InputBundle input) {
        const std::shared_ptr<const Model> model = ModelRegistry::model(modelId);
        EXPECT_NE(model, nullptr) << modelId;
        // Joins two modifiers: the provider's own credential, which the proxy passes on, and the
        // fields that name provider and model, which the proxy checks and removes. Both the run
        // and the bill are given the same catalogue model.
        const RequestModifier auth = HTTP::compose(adapter.withAuth(), withProxyAuth(adapter, *model));
        return testing::record(adapter.generate(model, std::move(input), options(), auth));
    }

    HostedProxy proxy{server};
    // Where the services leave their outputs (and Runway takes its uploads): none of the
    // providers' own hosts.
    FakeHttpServer cdn;
};

// One adapter's run: what the fake provider and the CDN answer, the output the run must write,
// and the original URLs the proxy must relay.
struct ProxiedRun {
    const char* label;
    std::function<std::shared_ptr<const Provider>()> adapter;
    std::string model;
    std::function<void(FakeHttpServer& provider, FakeHttpServer& cdn)> script;
    std::string output;
    // Complete and in order: a missing request, an extra one or a swapped pair fails the
    // comparison. Requests to the CDN have no entry, as they must bypass the proxy.
    std::vector<std::string> relayed;
    InputBundle input = {.texts = {"a harbour at dusk"}};
};

// Takes the table's runs one after another through the same servers and checks each from four
// sides: the file written, the URLs at the proxy, the fields the provider received and those the
// CDN received. Video files on the Vertex, Gemini and OpenAI hosts need the credential and are
// relayed, while files linked on the CDN are fetched directly.
TEST_F(ProxyRunTest, EveryAdapterGetsItsOutputsWhileTheCDNSeesNoCredentialNorToken) {
    const Bytes reference = pngBytes(64, 64);
    const auto task = [](nlohmann::json data) {
        return Answer::json(200, {{"code", 200}, {"message", "success"}, {"data", std::move(data)}});
    };
    const std::string vertexRoot = "https://us-central1-aiplatform.googleapis.com/v1/";
    const std::string vertexModel =
        "projects/proj-a/locations/us-central1/publishers/google/models/veo-3.1-fast-generate-001";
    const std::string geminiBase = "https://generativelanguage.googleapis.com/v1beta/";
    const std::string geminiUpload = "https://generativelanguage.googleapis.com/upload/v1beta/files";
    // The scripts capture the strings above and the fixture by reference, so the table must not
    // outlive the test body.
    const std::vector<ProxiedRun> runs = {
        {"Wavespeed: the output on its CDN",
         [] { return std::make_shared<WavespeedProvider>(Tolms::wavespeed("ws-key")); },
         "flux-2-pro",
         [&](FakeHttpServer& provider, FakeHttpServer& cdn) {
             // The submission returns only the id p-9 and the first poll already reports
             // completion, hence exactly two URLs at the proxy. The picture's signed link points
             // at the CDN and must not become a third.
             provider.answer("POST", "/api/v3/wavespeed-ai/flux-2-pro/text-to-image", task({{"id", "p-9"}}));
             provider.answer("GET", "/api/v3/predictions/p-9/result",
                             task({{"status", "completed"}, {"outputs", {cdn.baseUrl() + "/out/1.png?sig=x"}}}));
             cdn.answer("GET", "/out/1.png", Answer::text(200, kPngBytes, "image/png"));
         },
         kPngBytes,
         {"https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-pro/text-to-image",
          "https://api.wavespeed.ai/api/v3/predictions/p-9/result"}},
        {"Runway: the upload to its storage and the output on its CDN",
         [] { return std::make_shared<RunwayProvider>(Tolms::runway("rw-key")); },
         "gen4-image",
         [&](FakeHttpServer& provider, FakeHttpServer& cdn) {
             // A reference picture first asks for an upload slot through the proxy; its bytes then
             // go straight to the storage address in uploadUrl. Of the five requests in this run,
             // only the three to the API are relayed.
             provider.answer("POST", "/v1/uploads",
                             Answer::json(200, {{"uploadUrl", cdn.baseUrl() + "/bucket?sig=abc"},
                                                {"fields", {{"key", "uploads/file-1"}}},
                                                {"runwayUri", "runway://uploads/file-1"}}));
             cdn.answer("POST", "/bucket", Answer::empty(204));
             provider.answer("POST", "/v1/text_to_image", Answer::json(200, {{"id", "task-9"}}));
             provider.answer("GET", "/v1/tasks/task-9",
                             Answer::json(200, {{"id", "task-9"},
                                                {"status", "SUCCEEDED"},
                                                {"output", {cdn.baseUrl() + "/out/result.png"}}}));
             cdn.answer("GET", "/out/result.png", Answer::text(200, kPngBytes, "image/png"));
         },
         kPngBytes,
         {"https://api.dev.runwayml.com/v1/uploads", "https://api.dev.runwayml.com/v1/text_to_image",
          "https://api.dev.runwayml.com/v1/tasks/task-9"},
         {.texts = {"a harbour"}, .images = {PipelineInput::imageData(reference, ImageFormat::png)}}},
        {"Freepik: the output on its CDN",
         [] { return std::make_shared<FreepikProvider>(Tolms::freepik("fp-key")); },
         "flux-2-pro",
         [&](FakeHttpServer& provider, FakeHttpServer& cdn) {
             provider.answer("POST", "/v1/ai/text-to-image/flux-2-pro",
                             Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "CREATED"}}}}));
             provider.answer("GET", "/v1/ai/text-to-image/flux-2-pro/t-1",
                             Answer::json(200, {{"data",
                                                 {{"task_id", "t-1"},
                                                  {"status", "COMPLETED"},
                                                  {"generated", {cdn.baseUrl() + "/out/picture.png"}}}}}));
             cdn.answer("GET", "/out/picture.png", Answer::text(200, kPngBytes, "image/png"));
         },
         kPngBytes,
         {"https://api.freepik.com/v1/ai/text-to-image/flux-2-pro",
          "https://api.freepik.com/v1/ai/text-to-image/flux-2-pro/t-1"}},
        {"Vertex AI: the video in Cloud Storage, read with the token through the proxy",
         [] { return std::make_shared<VertexAIProvider>(*Tolms::vertex("proj-a", "us-central1", "tok")); },
         "veo-3.1-fast",
         [&](FakeHttpServer& provider, FakeHttpServer&) {
             provider.answer("POST", "/v1/" + vertexModel + ":predictLongRunning",
                             Answer::json(200, {{"name", vertexModel + "/operations/op-7"}}));
             provider.answer("POST", "/v1/" + vertexModel + ":fetchPredictOperation",
                             Answer::json(200, {{"name", "op-7"},
                                                {"done", true},
                                                {"response", {{"videos", {{{"gcsUri", "gs://out-bkt/v.mp4"}}}}}}}));
             provider.answer("GET", "/out-bkt/v.mp4", Answer::text(200, kMp4Bytes, "video/mp4"));
         },
         kMp4Bytes,
         {vertexRoot + vertexModel + ":predictLongRunning", vertexRoot + vertexModel + ":fetchPredictOperation",
          "https://storage.googleapis.com/out-bkt/v.mp4"}},
        {"Gemini API: the video file, read with the key through the proxy",
         [] { return std::make_shared<GeminiAPIProvider>(Tolms::gemini("g-key")); },
         "veo-3.1",
         [&](FakeHttpServer& provider, FakeHttpServer&) {
             const std::string operation = "models/veo-3.1-generate-preview/operations/op-7";
             provider.answer("POST", "/v1beta/models/veo-3.1-generate-preview:predictLongRunning",
                             Answer::json(200, {{"name", operation}}));
             provider.answer(
                 "GET", "/v1beta/" + operation,
                 Answer::json(200, {{"name", "op-7"},
                                    {"done", true},
                                    {"response",
                                     {{"generateVideoResponse",
                                       {{"generatedSamples",
                                         {{{"video", {{"uri", geminiBase + "files/clip:download?alt=media"}}}}}}}}}}}));
             // The route is scripted by its path alone, while the expected URL keeps ?alt=media,
             // so the comparison of URLs is what shows that the query got through.
             provider.answer("GET", "/v1beta/files/clip:download", Answer::text(200, kMp4Bytes, "video/mp4"));
         },
         kMp4Bytes,
         {geminiBase + "models/veo-3.1-generate-preview:predictLongRunning",
          geminiBase + "models/veo-3.1-generate-preview/operations/op-7",
          geminiBase + "files/clip:download?alt=media"}},
        {"Gemini API: a reference through the file store's two requests",
         [] { return std::make_shared<GeminiAPIProvider>(Tolms::gemini("g-key")); },
         "nano-banana",
         [&](FakeHttpServer& provider, FakeHttpServer&) {
             // The service's upload address is its upload route again, with the upload's id.
             provider.answerSequence(
                 tamsel::testing::Route::exact("POST", "/upload/v1beta/files"),
                 {Answer::empty(200).withHeader("X-Goog-Upload-URL", geminiUpload + "?upload_id=ref-1"),
                  Answer::json(200, {{"file", {{"name", "files/ref-1"}, {"uri", geminiBase + "files/ref-1"}}}})});
             provider.answer(
                 "POST", "/v1beta/models/gemini-2.5-flash-image:generateContent",
                 Answer::json(
                     200, {{"candidates",
                            {{{"content",
                               {{"parts",
                                 {{{"inlineData", {{"mimeType", "image/png"}, {"data", base64(kPngBytes)}}}}}}}}}}}}));
         },
         kPngBytes,
         {geminiUpload, geminiUpload + "?upload_id=ref-1",
          geminiBase + "models/gemini-2.5-flash-image:generateContent"},
         {.texts = {"a red kite"}, .images = {PipelineInput::imageData(reference, ImageFormat::png)}}},
        {"OpenAI: an edit of an image given by URL, fetched straight from its host",
         [] { return std::make_shared<OpenAIProvider>(Tolms::openai("sk-test")); },
         "gpt-image-1.5",
         [&](FakeHttpServer& provider, FakeHttpServer& cdn) {
             // The client fetches the input picture itself. That request lands in the CDN's
             // record, so the check for leaked credentials covers inputs as well as outputs.
             cdn.answer("GET", "/in/harbour.png", Answer::text(200, reference, "image/png"));
             provider.answer("POST", "/v1/images/edits",
                             Answer::json(200, {{"data", {{{"b64_json", base64(kPngBytes)}}}}}));
         },
         kPngBytes,
         {"https://api.openai.com/v1/images/edits"},
         {.texts = {"make it blue"},
          .images = {PipelineInput::imageURL(testing::url(cdn.baseUrl() + "/in/harbour.png"))}}},
        {"OpenAI: a picture the answer links to on its CDN",
         [] { return std::make_shared<OpenAIProvider>(Tolms::openai("sk-test")); },
         "gpt-image-1",
         [&](FakeHttpServer& provider, FakeHttpServer& cdn) {
             provider.answer("POST", "/v1/images/generations",
                             Answer::json(200, {{"data", {{{"url", cdn.baseUrl() + "/out/kite.png"}}}}}));
             cdn.answer("GET", "/out/kite.png", Answer::text(200, kPngBytes, "image/png"));
         },
         kPngBytes,
         {"https://api.openai.com/v1/images/generations"}},
        {"OpenAI: the video content, read with the key through the proxy",
         [] { return std::make_shared<OpenAIProvider>(Tolms::openai("sk-test")); },
         "sora-2",
         [&](FakeHttpServer& provider, FakeHttpServer&) {
             provider.answer("POST", "/v1/videos", Answer::json(200, {{"id", "video_1"}, {"status", "queued"}}));
             provider.answer("GET", "/v1/videos/video_1",
                             Answer::json(200, {{"id", "video_1"}, {"object", "video"}, {"status", "completed"}}));
             provider.answer("GET", "/v1/videos/video_1/content", Answer::text(200, kMp4Bytes, "video/mp4"));
         },
         kMp4Bytes,
         {"https://api.openai.com/v1/videos", "https://api.openai.com/v1/videos/video_1",
          "https://api.openai.com/v1/videos/video_1/content?variant=video"}},
    };
    for (const ProxiedRun& c : runs) {
        SCOPED_TRACE(c.label);
        // The checks below go through the whole records of both fake servers, so requests of the
        // previous case must be gone. HostedProxy has no such call; relayedBefore marks where this
        // case begins in its record instead.
        server.clearRequests();
        cdn.clearRequests();
        c.script(server, cdn);
        const std::size_t relayedBefore = proxy.requests().size();

        const RunRecord run = runThroughProxy(*c.adapter(), c.model, c.input);
        ASSERT_FALSE(run.failure) << run.failure->message();
        ASSERT_EQ(run.completed()->outputs.size(), 1u);
        const PipelineOutput& output = run.completed()->outputs[0];
        const auto* image = output.as<PipelineOutput::ImageFile>();
        const auto* video = output.as<PipelineOutput::VideoFile>();
        ASSERT_TRUE(image != nullptr || video != nullptr);
        EXPECT_EQ(tamsel::platform::readFile(image != nullptr ? image->file : video->file).value_or(""), c.output);
        EXPECT_TRUE(proxy.refusals().empty()) << proxy.refusals().front();

        const std::vector<RecordedRequest> relayed = proxy.requests();
        std::vector<std::string> urls;
        for (std::size_t i = relayedBefore; i < relayed.size(); ++i) {
            urls.push_back(relayed[i].header("X-Tolms-Original-URL").value_or("?"));
            // Every relayed request names the run and carries the proxy's token.
            EXPECT_EQ(relayed[i].header("X-Tolms-Model"), c.model);
            EXPECT_EQ(relayed[i].header("X-Tolms-Proxy-Token"), "tok-1");
        }
        EXPECT_EQ(urls, c.relayed);
        // The provider sees none of the proxy's fields.
        for (const RecordedRequest& request : server.requests()) {
            for (const auto& [name, value] : request.headers) {
                EXPECT_FALSE(tamsel::platform::asciiLowercased(name).starts_with("x-tolms-")) << name;
            }
        }
        // The CDN sees neither the provider's credential nor the proxy's token.
        for (const RecordedRequest& request : cdn.requests()) {
            // The list is applied to each run, whichever adapter made it. A new adapter with a
            // credential field of its own needs an entry here, otherwise its key could reach the
            // CDN unnoticed.
            for (const char* name : {"Authorization", "x-goog-api-key", "x-freepik-api-key", "X-Runway-Version",
                                     "X-Tolms-Proxy-Token", "X-Tolms-Provider", "X-Tolms-Model"}) {
                EXPECT_EQ(request.header(name), std::nullopt) << request.path << " " << name;
            }
        }
    }
}

// A generation whose client names the provider but no model could not be billed: the proxy refuses
// it before it reaches the provider.
TEST_F(ProxyRunTest, AGenerationThatNamesNoModelEndsAtTheProxy) {
    const WavespeedProvider wavespeed = Tolms::wavespeed("ws-key");
    const std::shared_ptr<const Model> model = ModelRegistry::model("flux-2-pro");
    // Names the provider by hand in place of withProxyAuth, which would add the model as well. The
    // route and the provider are in order, so the missing model is what causes the refusal.
    const RequestModifier unbilled =
        HTTP::compose(wavespeed.withAuth(), HTTP::header(std::string(ProxyHeader::provider), "wavespeed"));
    const auto run = testing::record(wavespeed.generate(model, {.texts = {"a harbour"}}, options(), unbilled));
    ASSERT_TRUE(run.failure);
    // The exact one-element list also shows that the client sent the refused submission once and
    // did not try again.
    EXPECT_EQ(proxy.refusals(), std::vector<std::string>{"Invalid URL: Missing X-Tolms-Model header for a request to "
                                                         "wavespeed: https://api.wavespeed.ai/api/v3/wavespeed-ai/"
                                                         "flux-2-pro/text-to-image"});
    EXPECT_EQ(server.requestCount(), 0u);
}

// A client that names a cheap model for an expensive one's run would pay the cheap one's price:
// the proxy refuses such a run before it reaches the provider, whether the route or the body
// gives the model away.
TEST_F(ProxyRunTest, ARunBilledToAnotherModelEndsAtTheProxy) {
    struct Case {
        const char* runs;
        const char* named;
        std::string refusal;
    };
    // sora-2 is submitted to /v1/videos, which is not a route of gpt-4o-mini, so the route check
    // stops it. gpt-4o and gpt-4o-mini share the chat route, and only the model inside the JSON
    // body tells them apart.
    const Case cases[] = {
        {"sora-2", "gpt-4o-mini",
         "Invalid URL: Route not allowed for openai model gpt-4o-mini, got: POST https://api.openai.com/v1/videos"},
        {"gpt-4o", "gpt-4o-mini",
         "Invalid URL: Request body names model gpt-4o where X-Tolms-Model gpt-4o-mini needs gpt-4o-mini"},
    };
    const OpenAIProvider openai = Tolms::openai("sk-test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs);
        // Refusals pile up over the cases, so each case compares only what was added after this
        // count.
        const std::size_t refusedBefore = proxy.refusals().size();
        const RequestModifier misbilled =
            HTTP::compose(openai.withAuth(), withProxyAuth(openai, *ModelRegistry::model(c.named)));
        const auto run = testing::record(
            openai.generate(ModelRegistry::model(c.runs), {.texts = {"waves at dusk"}}, options(), misbilled));
        ASSERT_TRUE(run.failure);
        const std::vector<std::string> refusals = proxy.refusals();
        EXPECT_EQ(
            std::vector<std::string>(refusals.begin() + static_cast<std::ptrdiff_t>(refusedBefore), refusals.end()),
            std::vector<std::string>{c.refusal});
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace tolms
