/*
 * Checks the server half of the metered proxy, from the incoming fields to the bill. Tables of
 * requests go through decodeHeaders, which judges the fields and the route, or through decode,
 * which judges the body too; each row is compared with the word "decoded" or with the exact
 * refusal. forward turns what was decoded into the provider's request, and ProxySendTest has such
 * requests sent to a fake server by replacing the process-wide HTTP transport, which must be put
 * back afterwards. Usage counters in an answer are read by ProxyUsageExtractor and priced by
 * ProxyBilling, with the catalogue's estimate standing in for counters that were not reported.
 */
#include "tolms/providers/proxy_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"
#include "tolms/models/model.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/proxy_transport.hpp"

namespace tolms {
namespace {

using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using Headers = std::map<std::string, std::string>;

// A chat request that passes the header checks with POST. Rows start from it and change as little
// as they can, so that a refusal points at the changed field; a change here alters the meaning of
// those rows.
const Headers kChat = {
    {"X-Tolms-Original-URL", "https://api.openai.com/v1/chat/completions?x=1"},
    {"X-Tolms-Provider", "openai"},
    {"X-Tolms-Model", "gpt-4o"},
};

// Works on its own copy, so kChat stays as it is. The map compares keys exactly: a name in another
// letter case would be added beside the old entry instead of replacing it, so the rows with
// lower-case or capital names start from fresh headers.
Headers with(Headers headers, const std::string& name, const std::string& value) {
    headers.insert_or_assign(name, value);
    return headers;
}

// Runs only the checks on fields, method, host and route; the rules for the body are not reached,
// as decodeHeaders is given none. A pass is reported as "decoded", so one string comparison covers
// both outcomes.
std::string failureOf(const Headers& headers, std::string_view method) {
    const auto decoded = ProxyRequestHandler::decodeHeaders(headers, method);
    return decoded ? "decoded" : decoded.error().message();
}

// Passing rows sit beside failing ones to mark the edge of a rule: port 443 is accepted where 22
// is refused, and a GET on the model list passes where a POST to the same path does not. Messages
// are compared in full, so rewording one in the handler means changing it here.
TEST(ProxyRequestHandlerTest, RefusesWhatCannotBeForwardedSafely) {
    struct Case {
        const char* what;
        Headers headers;
        std::string expected;
        const char* method = "POST";
    };
    // Names no model. With GET this is a listing and passes; with POST the same fields are
    // refused, since the method alone separates a listing from a request that has to be billed.
    const Headers modelList = {{"X-Tolms-Original-URL", "https://api.openai.com/v1/models"},
                               {"X-Tolms-Provider", "openai"}};
    const Case cases[] = {
        {"no fields at all", {}, "Invalid URL: Missing or invalid X-Tolms-Original-URL header"},
        {"no URL field",
         {{"X-Tolms-Provider", "openai"}},
         "Invalid URL: Missing or invalid X-Tolms-Original-URL header"},
        {"a URL with a NUL byte", with(kChat, "X-Tolms-Original-URL", std::string("https://api.openai.com/v1\0x", 26)),
         "Invalid URL: Missing or invalid X-Tolms-Original-URL header"},
        {"plain http", with(kChat, "X-Tolms-Original-URL", "http://api.openai.com/v1/models"),
         "Invalid URL: Only HTTPS URLs are allowed, got: http://api.openai.com/v1/models"},
        {"a relative reference", with(kChat, "X-Tolms-Original-URL", "/v1/models"),
         "Invalid URL: Only HTTPS URLs are allowed, got: /v1/models"},
        {"a file URL", with(kChat, "X-Tolms-Original-URL", "file:///etc/passwd"),
         "Invalid URL: Only HTTPS URLs are allowed, got: file:///etc/passwd"},
        {"the field in lower case",
         with(Headers{{"x-tolms-original-url", "HTTPS://api.openai.com/v1/models"}}, "x-tolms-provider", "openai"),
         "decoded", "GET"},
        {"the field in capitals",
         with(Headers{{"X-TOLMS-ORIGINAL-URL", "https://API.OPENAI.COM/v1/models"}}, "X-TOLMS-PROVIDER", "openai"),
         "decoded", "GET"},
        // Provider names are compared exactly; an unnamed provider has no hosts to forward to.
        {"a provider in another letter case", with(kChat, "X-Tolms-Provider", "OpenAI"),
         "Invalid URL: Missing or unknown X-Tolms-Provider header"},
        {"no provider",
         {{"X-Tolms-Original-URL", "https://api.openai.com/v1/models"}},
         "Invalid URL: Missing or unknown X-Tolms-Provider header"},
        {"another provider's host", with(kChat, "X-Tolms-Original-URL", "https://api.wavespeed.ai/api/v3/x"),
         "Invalid URL: Host not allowed for openai, got: https://api.wavespeed.ai/api/v3/x"},
        {"a look-alike host", with(kChat, "X-Tolms-Original-URL", "https://api.openai.com.evil.example/v1"),
         "Invalid URL: Host not allowed for openai, got: https://api.openai.com.evil.example/v1"},
        {"user info before another host", with(kChat, "X-Tolms-Original-URL", "https://api.openai.com@evil.example/"),
         "Invalid URL: Host not allowed for openai, got: https://api.openai.com@evil.example/"},
        // The provider's host on another port is another service; user info is a login of the
        // client's choosing.
        {"another port", with(kChat, "X-Tolms-Original-URL", "https://api.openai.com:22/v1/chat/completions"),
         "Invalid URL: Host not allowed for openai, got: https://api.openai.com:22/v1/chat/completions"},
        {"the default port written out",
         with(kChat, "X-Tolms-Original-URL", "https://api.openai.com:443/v1/chat/completions"), "decoded"},
        {"user info", with(kChat, "X-Tolms-Original-URL", "https://user:pw@api.openai.com/v1/chat/completions"),
         "Invalid URL: Host not allowed for openai, got: https://user:pw@api.openai.com/v1/chat/completions"},
        {"a password alone", with(kChat, "X-Tolms-Original-URL", "https://:pw@api.openai.com/v1/chat/completions"),
         "Invalid URL: Host not allowed for openai, got: https://:pw@api.openai.com/v1/chat/completions"},
        {"a model the catalogue lacks", with(kChat, "X-Tolms-Model", "gpt-9"),
         "Invalid URL: Model not priced on openai: gpt-9"},
        {"a model not offered on the provider",
         with(with(kChat, "X-Tolms-Provider", "gemini"), "X-Tolms-Original-URL",
              "https://generativelanguage.googleapis.com/v1beta/models"),
         "Invalid URL: Model not priced on gemini: gpt-4o"},
        {"a model by an alias in capitals", with(kChat, "X-Tolms-Model", "GPT-4O"), "decoded"},
        // Only what runs no model may leave the model out: anything else could not be billed.
        {"a model list without a model", modelList, "decoded", "GET"},
        {"a key check without a model",
         {{"X-Tolms-Original-URL", "https://api.dev.runwayml.com/v1/organization"}, {"X-Tolms-Provider", "runway"}},
         "decoded",
         "GET"},
        {"a generation without a model",
         {{"X-Tolms-Original-URL", "https://api.openai.com/v1/chat/completions"}, {"X-Tolms-Provider", "openai"}},
         "Invalid URL: Missing X-Tolms-Model header for a request to openai: "
         "https://api.openai.com/v1/chat/completions"},
        {"a model list's path posted to", modelList,
         "Invalid URL: Missing X-Tolms-Model header for a request to openai: https://api.openai.com/v1/models"},
        {"a status poll without a model",
         {{"X-Tolms-Original-URL", "https://api.wavespeed.ai/api/v3/predictions/p-1/result"},
          {"X-Tolms-Provider", "wavespeed"}},
         "Invalid URL: Missing X-Tolms-Model header for a request to wavespeed: "
         "https://api.wavespeed.ai/api/v3/predictions/p-1/result",
         "GET"},
        {"a Vertex region",
         {{"X-Tolms-Original-URL",
           "https://us-central1-aiplatform.googleapis.com/v1/projects/p/locations/us-central1/"
           "publishers/google/models/veo-3.1-generate-001:predictLongRunning"},
          {"X-Tolms-Provider", "vertex"},
          {"X-Tolms-Model", "veo-3.1"}},
         "decoded"},
        {"a Vertex upload",
         {{"X-Tolms-Original-URL", "https://storage.googleapis.com/upload/storage/v1/b/bkt/o?uploadType=media"},
          {"X-Tolms-Provider", "vertex"},
          {"X-Tolms-Model", "veo-3.1"}},
         "decoded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(c.headers, c.method), c.expected) << c.what;
    }
}

// Follows one request through decode and forward and checks what is left of it after each step. Of
// the nineteen fields sent, three reach the provider: the credential, the content type and
// X-Runway-Version. Host, which names the proxy, and Cookie are dropped along with the proxy's own
// fields and those of the connection.
TEST(ProxyRequestHandlerTest, ForwardsTheClientsFieldsButNotTheProxysOwn) {
    // No method is set, and decode has to turn that into GET. The route depends on it as well,
    // since /v1/videos/video_1 is a status request.
    URLRequest incoming = *HTTP::forURL("https://proxy.example.com/relay");
    // Names come in mixed letter case, such as x-tolms-original-host beside X-Tolms-Provider, so
    // the handler's filter has to ignore case. A field the filter lets through by mistake appears
    // in the decoded headers and fails the exact comparison below.
    incoming.headers = HeaderFields{
        {"X-Tolms-Original-URL", "https://api.openai.com/v1/videos/video_1?x=1"},
        {"x-tolms-original-host", "api.openai.com"},
        {"X-Tolms-Proxy-Token", "proxy-secret"},
        {"X-Tolms-Provider", "openai"},
        {"X-Tolms-Model", "sora-2"},
        {"Host", "proxy.example.com"},
        {"Authorization", "Bearer sk-user"},
        {"content-type", "application/json"},
        // Framing and hop-by-hop fields belong to the client's connection with the proxy.
        {"Content-Length", "2"},
        {"Transfer-Encoding", "chunked"},
        {"Connection", "keep-alive, Upgrade"},
        {"Keep-Alive", "timeout=5"},
        {"Upgrade", "websocket"},
        {"Proxy-Authorization", "Basic cHJveHk6cHc="},
        {"Proxy-Connection", "keep-alive"},
        {"TE", "trailers"},
        {"Trailer", "X-Checksum"},
        {"Cookie", "session=1"},
        {"X-Runway-Version", "2024-11-06"},
    };
    incoming.setBody("{\"model\":\"sora-2\"}");

    const auto decoded = ProxyRequestHandler::decode(incoming);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->method, "GET") << "a request without a method";
    EXPECT_EQ(decoded->providerType, ProviderType::openai);
    EXPECT_EQ(decoded->modelId, "sora-2");
    // The whole map must match, so an extra field fails as surely as a missing one. Fields that
    // are kept retain the letter case they arrived in, as content-type shows.
    EXPECT_EQ(decoded->headers, (Headers{{"Authorization", "Bearer sk-user"},
                                         {"X-Runway-Version", "2024-11-06"},
                                         {"content-type", "application/json"}}));

    const URLRequest provider = ProxyRequestHandler::forward(*decoded);
    EXPECT_EQ(provider.url->absoluteString(), "https://api.openai.com/v1/videos/video_1?x=1");
    EXPECT_EQ(provider.method(), "GET");
    EXPECT_EQ(*provider.body, "{\"model\":\"sora-2\"}");
    EXPECT_EQ(provider.timeoutInterval, 60.0);
    EXPECT_EQ(provider.headers.entries().size(), 3u);
    EXPECT_EQ(provider.headers.value("Authorization"), "Bearer sk-user");
}

// The proxy bills the model a request names, so the request must run that model: its route must
// be one a run of the model sends to, on its provider, for its kind of output.
TEST(ProxyRequestHandlerTest, TheNamedModelMustBeTheOneItsRouteRuns) {
    struct Case {
        const char* what;
        const char* provider;
        const char* method;
        std::string url;
        const char* model;
        bool forwarded;
    };
    const std::string vertexModels =
        "https://us-central1-aiplatform.googleapis.com/v1/projects/p/locations/us-central1/publishers/google/models/";
    // Segments must match whole: veo3.1-fast is not veo3.1 with something behind it, and a further
    // /x after text-to-image is refused. Once its dot segments are resolved,
    // /v1/videos/x/../../chat/completions is /v1/chat/completions, which sora-2 has no run on. In
    // %252E%252E one decoding leaves %2E%2E and a second leaves two dots, a step upwards, so it is
    // refused; text-to-image%2525 turns into %25 and then a plain percent sign, which leads
    // nowhere else.
    const Case cases[] = {
        {"a video model named on the chat route", "openai", "POST", "https://api.openai.com/v1/chat/completions",
         "sora-2", false},
        {"a chat model on its route", "openai", "POST", "https://api.openai.com/v1/chat/completions", "gpt-4o-mini",
         true},
        {"a chat model on the video route", "openai", "POST", "https://api.openai.com/v1/videos", "gpt-4o-mini", false},
        {"an image model on the edit route", "openai", "POST", "https://api.openai.com/v1/images/edits", "gpt-image-1",
         true},
        {"a video's status", "openai", "GET", "https://api.openai.com/v1/videos/video_1", "sora-2", true},
        {"a video's content", "openai", "GET", "https://api.openai.com/v1/videos/video_1/content?variant=video",
         "sora-2-pro", true},
        {"a video's content for a chat model", "openai", "GET", "https://api.openai.com/v1/videos/video_1/content",
         "gpt-4o", false},
        {"a route no run takes", "openai", "POST", "https://api.openai.com/v1/audio/speech", "gpt-4o", false},
        {"the chat route reached through dot segments", "openai", "POST",
         "https://api.openai.com/v1/videos/x/../../chat/completions", "sora-2", false},
        {"a cheap model on another's route", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/google/veo3.1/text-to-video", "flux-2-turbo", false},
        {"a model on its own route", "wavespeed", "POST", "https://api.wavespeed.ai/api/v3/google/veo3.1/text-to-video",
         "veo-3.1", true},
        {"a model on a longer id's route", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/google/veo3.1-fast/text-to-video", "veo-3.1", false},
        {"a route below the model's operation", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/text-to-image/x", "flux-2-turbo", false},
        {"escaped steps out of the model's route", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/%2E%2E", "flux-2-turbo", false},
        {"an escaped slash", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/..%2F..%2Fgoogle%2Fveo3.1", "flux-2-turbo", false},
        // Some servers read a backslash as "/", drop a ";" and what follows it from a segment, or decode twice.
        {"escaped backslashes", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/..%5C..%5Cgoogle%5Cveo3.1", "flux-2-turbo", false},
        {"escaped backslashes in lower case", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/..%5c..%5cgoogle%5cveo3.1", "flux-2-turbo", false},
        {"a backslash as written", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/..\\x", "flux-2-turbo", false},
        {"a step with a path parameter", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/..;", "flux-2-turbo", false},
        {"an escaped step with a longer path parameter", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/.%2e;v=1", "flux-2-turbo", false},
        {"a step escaped twice", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/%252E%252E", "flux-2-turbo", false},
        {"a backslash escaped twice", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/..%255Cx", "flux-2-turbo", false},
        {"an operation with an escaped percent sign", "wavespeed", "POST",
         "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-turbo/text-to-image%2525", "flux-2-turbo", true},
        {"a task's result", "wavespeed", "GET", "https://api.wavespeed.ai/api/v3/predictions/p-1/result",
         "flux-2-turbo", true},
        {"an upload", "wavespeed", "POST", "https://api.wavespeed.ai/api/v3/media/upload/binary", "veo-3.1", true},
        {"a model on its own method", "gemini", "POST",
         "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash-image:generateContent",
         "nano-banana", true},
        {"a model on another model's method", "gemini", "POST",
         "https://generativelanguage.googleapis.com/v1beta/models/gemini-3-pro-image-preview:generateContent",
         "nano-banana", false},
        {"a model's operation", "gemini", "GET",
         "https://generativelanguage.googleapis.com/v1beta/models/veo-3.1-generate-preview/operations/op-1", "veo-3.1",
         true},
        {"a model on its Vertex method", "vertex", "POST",
         vertexModels + "veo-3.1-fast-generate-001:predictLongRunning", "veo-3.1-fast", true},
        {"a model on another Vertex model's method", "vertex", "POST",
         vertexModels + "veo-3.1-generate-001:predictLongRunning", "veo-3.1-fast", false},
        {"a video from Cloud Storage", "vertex", "GET", "https://storage.googleapis.com/bkt/jobs/v.mp4", "veo-3.1",
         true},
        {"an image model on the image route", "runway", "POST", "https://api.dev.runwayml.com/v1/text_to_image",
         "gen4-image", true},
        {"an image model on a video route", "runway", "POST", "https://api.dev.runwayml.com/v1/image_to_video",
         "gen4-image", false},
        {"a task's status", "runway", "GET", "https://api.dev.runwayml.com/v1/tasks/t-1", "gen4-turbo", true},
        {"a task id that steps out with a path parameter", "runway", "GET", "https://api.dev.runwayml.com/v1/tasks/..;",
         "gen4-turbo", false},
        {"a route with the resolution after the id", "freepik", "POST",
         "https://api.freepik.com/v1/ai/video/seedance-1-5-pro-720p", "seedance-1.5-pro", true},
        {"a cheap model on another's route", "freepik", "POST",
         "https://api.freepik.com/v1/ai/text-to-image/flux-2-pro", "flux-2-klein", false},
        {"a task under the model's poll path", "freepik", "GET", "https://api.freepik.com/v1/ai/video/kling-v3/t-1",
         "kling-3.0", true},
        {"a task under another model's route", "freepik", "GET",
         "https://api.freepik.com/v1/ai/text-to-image/flux-2-pro/t-1", "flux-2-klein", false},
    };
    // Rows for the chat and video routes pass without a body here; decode would go on to demand
    // that the body names the model.
    for (const Case& c : cases) {
        const Headers headers = {
            {"X-Tolms-Original-URL", c.url}, {"X-Tolms-Provider", c.provider}, {"X-Tolms-Model", c.model}};
        // The refusal quotes the URL as it was sent, not a resolved form, so rows with dots and
        // escapes can build their message straight from c.url.
        const std::string expected = c.forwarded ? "decoded"
                                                 : "Invalid URL: Route not allowed for " + std::string(c.provider) +
                                                       " model " + c.model + ", got: " + c.method + " " + c.url;
        EXPECT_EQ(failureOf(headers, c.method), expected) << c.what;
    }
}

// Where the model picks its own route (WaveSpeed, Freepik), each route a catalogue model sends to,
// with or without a picture, is one the proxy forwards for that model, and so is the poll of its
// task.
TEST(ProxyRequestHandlerTest, EveryModelsOwnRoutesAreForwardedForIt) {
    const PipelineInput picture = PipelineInput::imageURL(*URL::parse("https://cdn.example.com/in/a.png"));
    // Endpoints in the models' configurations are relative but begin at different depths:
    // WaveSpeed's base already includes api/v3/, while Freepik's stops at the host.
    const std::pair<ProviderType, std::string> providers[] = {
        {ProviderType::wavespeed, "https://api.wavespeed.ai/api/v3/"},
        {ProviderType::freepik, "https://api.freepik.com/"}};
    // Counts the submissions tried. The loop skips whatever does not qualify, so without the final
    // check a catalogue with nothing priced on either provider would pass untested.
    int routes = 0;
    for (const std::shared_ptr<const Model>& model : ModelRegistry::allModels()) {
        const auto* configurable = dynamic_cast<const ProviderConfigurableModel*>(model.get());
        for (const auto& [provider, base] : providers) {
            // The null check must come first. A price estimate serves as the sign that the
            // provider offers the model, and the next line relies on it: the optional
            // configuration is read without a check, so a model priced here must also have one for
            // that provider.
            if (configurable == nullptr || !ProxyBilling::estimate(provider, model->id())) continue;
            const ProviderModelConfig config = *configurable->providerConfig(provider);
            for (const InputBundle& input :
                 {InputBundle{.texts = {"a kite"}}, InputBundle{.texts = {"a kite"}, .images = {picture}}}) {
                const std::string submit =
                    base + config.buildRequest(input, GenerationOptions::defaultOptions()).endpoint;
                const std::string name(rawValue(provider));
                const Headers headers = {
                    {"X-Tolms-Original-URL", submit}, {"X-Tolms-Provider", name}, {"X-Tolms-Model", model->id()}};
                EXPECT_EQ(failureOf(headers, "POST"), "decoded") << model->id() << " " << submit;
                // Freepik polls below a path tied to the model: its freepikPollPath where it has
                // one, otherwise the route it was submitted to, as in
                // text-to-image/flux-2-pro/t-1. WaveSpeed's poll path, predictions/p-1/result,
                // names no model and is covered by the table above.
                if (provider == ProviderType::freepik) {
                    const std::string poll =
                        (configurable->freepikPollPath() ? base + *configurable->freepikPollPath() : submit) + "/t-1";
                    EXPECT_EQ(failureOf(with(headers, "X-Tolms-Original-URL", poll), "GET"), "decoded")
                        << model->id() << " " << poll;
                }
                ++routes;
            }
        }
    }
    EXPECT_GT(routes, 0) << "no model was priced on either provider";
}

// What the proxy makes of a POST of the body to the URL for the model: "decoded", or its refusal.
std::string bodyVerdict(const std::string& url, const char* model, const std::string& contentType,
                        const std::string& body) {
    // Unlike failureOf, the request goes through decode with its body and Content-Type, so the
    // fields, the route and the body all have to pass.
    URLRequest incoming;
    incoming.httpMethod = "POST";
    const std::string host = URL::parse(url)->host();
    // The provider is derived from the host to keep the rows short. Any host other than the first
    // two counts as wavespeed, so a row for a fourth provider needs a branch of its own; without
    // it the row would be refused for its host, whatever its body said.
    const char* provider = host == "api.openai.com"         ? "openai"
                           : host == "api.dev.runwayml.com" ? "runway"
                                                            : "wavespeed";
    incoming.headers = HeaderFields{{"X-Tolms-Original-URL", url},
                                    {"X-Tolms-Provider", provider},
                                    {"X-Tolms-Model", model},
                                    {"Content-Type", contentType}};
    incoming.setBody(body);
    const auto decoded = ProxyRequestHandler::decode(incoming);
    return decoded ? "decoded" : decoded.error().message();
}

// Where the API reads the model from the body, the body decides what runs: it must name the
// model the request is billed to, and only that one.
TEST(ProxyRequestHandlerTest, TheBodyMustNameTheNamedModel) {
    // Writes a multipart form with the boundary B. A single field model with the value sora-2
    // becomes the line --B, its Content-Disposition, an empty line, the value and then --B-- as
    // the end. The line ending is a parameter so that a row can append parts framed by bare line
    // feeds.
    const auto form = [](std::vector<std::pair<std::string, std::string>> fields, const std::string& lineEnd) {
        std::string body;
        for (const auto& [name, value] : fields) {
            body += "--B" + lineEnd + "Content-Disposition: form-data; name=\"" + name + "\"" + lineEnd + lineEnd +
                    value + lineEnd;
        }
        return body + "--B--" + lineEnd;
    };
    struct Case {
        const char* what;
        std::string url;
        const char* model;
        std::string contentType;
        std::string body;
        std::string expected;
    };
    const std::string chat = "https://api.openai.com/v1/chat/completions";
    const std::string videos = "https://api.openai.com/v1/videos";
    const std::string multipart = "multipart/form-data; boundary=B";
    // JSON parsers commonly keep the last of two equal members, others the first: the row with
    // gpt-4o before gpt-4o-mini would look right to one and run the dearer model on the other.
    // Only the top-level member counts, so metadata.model is ignored. The name needed is the
    // provider's spelling, not the catalogue's: gen4-image-turbo must appear as gen4_image_turbo.
    // On the WaveSpeed route the path settles the model, so a body without one passes.
    const Case cases[] = {
        {"the same model", chat, "gpt-4o-mini", "application/json", R"({"model":"gpt-4o-mini","messages":[]})",
         "decoded"},
        {"another model", chat, "gpt-4o-mini", "application/json", R"({"model":"gpt-4o"})",
         "Invalid URL: Request body names model gpt-4o where X-Tolms-Model gpt-4o-mini needs gpt-4o-mini"},
        {"the model named twice", chat, "gpt-4o-mini", "application/json",
         R"({"model":"gpt-4o","model":"gpt-4o-mini"})",
         "Invalid URL: Request body names no single model where X-Tolms-Model gpt-4o-mini needs gpt-4o-mini"},
        {"a nested member of that name", chat, "gpt-4o-mini", "application/json",
         R"({"metadata":{"model":"gpt-4o"},"model":"gpt-4o-mini"})", "decoded"},
        {"no model", chat, "gpt-4o-mini", "application/json", R"({"messages":[]})",
         "Invalid URL: Request body names no single model where X-Tolms-Model gpt-4o-mini needs gpt-4o-mini"},
        {"a body that is no JSON", chat, "gpt-4o-mini", "application/json", R"({"model":"gpt-4o-mini",})",
         "Invalid URL: Request body names no single model where X-Tolms-Model gpt-4o-mini needs gpt-4o-mini"},
        {"the form's model", videos, "sora-2", multipart, form({{"model", "sora-2"}, {"prompt", "waves"}}, "\r\n"),
         "decoded"},
        {"another model in the form", videos, "sora-2", multipart, form({{"model", "sora-2-pro"}}, "\r\n"),
         "Invalid URL: Request body names model sora-2-pro where X-Tolms-Model sora-2 needs sora-2"},
        {"two model fields, one behind bare line feeds", videos, "sora-2", multipart,
         "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nsora-2\r\n" +
             form({{"model", "sora-2-pro"}}, "\n"),
         "Invalid URL: Request body cannot be read one way only: a boundary line that does not end in CRLF"},
        {"a catalogue alias beside the provider's id", "https://api.dev.runwayml.com/v1/text_to_image",
         "gen4-image-turbo", "application/json", R"({"model":"gen4_image"})",
         "Invalid URL: Request body names model gen4_image where X-Tolms-Model gen4-image-turbo needs "
         "gen4_image_turbo"},
        // Where the route names the model, the body's members are the model's own parameters.
        {"a route that names the model", "https://api.wavespeed.ai/api/v3/wavespeed-ai/flux-2-pro/text-to-image",
         "flux-2-pro", "application/json", R"({"prompt":"a kite"})", "decoded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bodyVerdict(c.url, c.model, c.contentType, c.body), c.expected) << c.what;
    }
}

// The body is taken to name the model the provider's server finds only where every common reader
// reads it alike: a request whose content type, parameters, part headers, field names or framing
// some reader takes another way could run a dearer model than the one it names, and is refused.
TEST(ProxyRequestHandlerTest, ABodyServersMayReadDifferentlyIsRefused) {
    // Takes the header lines raw, without checks or escaping, so that a row can put in folded
    // lines, bare line feeds or a NUL byte.
    const auto part = [](const std::string& headers, const std::string& value) {
        return "--B\r\n" + headers + "\r\n\r\n" + value + "\r\n";
    };
    const auto field = [&part](const std::string& disposition, const std::string& value) {
        return part("Content-Disposition: " + disposition, value);
    };
    // The field that names the model the request is billed to, and the end of the form.
    const std::string named = field("form-data; name=\"model\"", "sora-2");
    // A model other than the billed one. Placed beside named, it gives one body two readings: a
    // server that takes the odd spelling for the model field would run sora-2-pro, one that
    // ignores it sora-2.
    const std::string dearer = "sora-2-pro";
    // Closes the form. Rows that leave it out, or put something behind it, test how the end of the
    // form is found.
    const std::string end = "--B--\r\n";
    const std::string multipart = "multipart/form-data; boundary=B";
    struct Case {
        const char* what;
        std::string contentType;
        std::string body;
        std::string expected;  // "decoded", or what follows "Request body " in the refusal
    };
    const std::string ambiguous = "cannot be read one way only: ";
    // Applies where the form itself reads plainly but does not yield one model. NAME="model" in
    // capitals counts as an ordinary name parameter, so together with named the form holds two
    // models and is refused for their number, not for the spelling.
    const std::string notSingle = "names no single model where X-Tolms-Model sora-2 needs sora-2";
    // In the row with two boundaries, a reader that takes A finds sora-2 and one that takes B
    // finds sora-2-pro. Where --B stands between bare line feeds inside a value, a strict reader
    // sees one prompt and a lenient one a further model field. Even a--Bc is refused, though its
    // boundary is in the middle of a line. Text before the first boundary or on a line after the
    // closing one passes, as long as no boundary follows. Boundaries may have 70 characters, so 71
    // is the first length too many.
    const Case cases[] = {
        {"the form as clients write it", multipart, named + field("form-data; name=\"prompt\"", "waves") + end,
         "decoded"},
        // Parameters.
        {"two boundary parameters, each framing a form", "multipart/form-data; boundary=A; boundary=B",
         "--A\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nsora-2\r\n--A--\r\n" +
             field("form-data; name=\"model\"", dearer) + end,
         ambiguous + "a repeated boundary parameter"},
        {"two name parameters", multipart, field("form-data; name=\"prompt2\"; name=\"model\"", dearer) + named + end,
         ambiguous + "a repeated name parameter"},
        {"a name parameter repeated in another letter case", multipart,
         field("form-data; name=\"prompt2\"; Name=\"model\"", dearer) + named + end,
         ambiguous + "a repeated name parameter"},
        {"an extended name", multipart, field("form-data; name*=utf-8''model", dearer) + named + end,
         ambiguous + "an extended name* parameter"},
        {"a name continued over two parameters", multipart,
         field("form-data; name*0=\"mo\"; name*1=\"del\"", dearer) + named + end,
         ambiguous + "an extended name*0 parameter"},
        {"an extended file name", multipart,
         field("form-data; name=\"input_reference\"; filename*=utf-8''a.png", "png") + named + end,
         ambiguous + "an extended filename* parameter"},
        {"an extended boundary", "multipart/form-data; boundary*=B", named + end,
         ambiguous + "an extended boundary* parameter"},
        {"parameter names and types in capitals, values as tokens", "Multipart/Form-Data; BOUNDARY=\"B\"",
         field("Form-Data; NAME=model", "sora-2") + end, "decoded"},
        {"a second model field named in capitals", multipart, field("form-data; NAME=\"model\"", dearer) + named + end,
         notSingle},
        {"a quoted pair", multipart, field("form-data; name=\"mo\\del\"", dearer) + named + end,
         ambiguous + "a quoted value with a backslash"},
        {"white space around the equals sign", multipart, field("form-data; name = \"model\"", "sora-2") + end,
         ambiguous + "a malformed parameter"},
        {"text after a quoted value", multipart, field("form-data; name=\"prompt\"x; name=\"model\"", dearer) + end,
         ambiguous + "a malformed parameter"},
        {"a parameter without a value", multipart, field("form-data; name", "sora-2") + named + end,
         ambiguous + "a malformed parameter"},
        {"an empty boundary", "multipart/form-data; boundary=\"\"", named + end,
         ambiguous + "a boundary of the wrong form"},
        {"a boundary of 71 characters", "multipart/form-data; boundary=" + std::string(71, 'B'), named + end,
         ambiguous + "a boundary of the wrong form"},
        {"a boundary with a semicolon", "multipart/form-data; boundary=\"B;x\"", named + end,
         ambiguous + "a boundary of the wrong form"},
        {"a repeated parameter in a part's Content-Type", multipart,
         part("Content-Disposition: form-data; name=\"prompt\"\r\nContent-Type: text/plain; charset=utf-8; "
              "charset=utf-16",
              "waves") +
             named + end,
         ambiguous + "a repeated charset parameter"},
        // Part headers.
        {"two Content-Disposition headers in a part", multipart,
         part("Content-Disposition: form-data; name=\"model\"\r\ncontent-disposition: form-data; name=\"prompt\"",
              "sora-2") +
             field("form-data; name=\"prompt\"", dearer) + end,
         ambiguous + "a repeated Content-Disposition header"},
        {"a folded header line", multipart,
         part("Content-Disposition: form-data;\r\n name=\"model\"", dearer) + named + end,
         ambiguous + "a folded header line"},
        {"a header line ended by a bare line feed", multipart,
         part("Content-Disposition: form-data; name=\"prompt\"\nContent-Disposition: form-data; name=\"model\"",
              dearer) +
             named + end,
         ambiguous + "a line break other than CRLF in a part's headers"},
        {"a NUL byte in a part's headers", multipart,
         part("Content-Disposition: form-data; name=\"prompt\"" + std::string(1, '\0'), dearer) + named + end,
         ambiguous + "a control character in a part's headers"},
        {"white space before a header's colon", multipart,
         part("Content-Disposition : form-data; name=\"model\"", "sora-2") + end,
         ambiguous + "a malformed header line"},
        {"a part that is not form-data", multipart, field("attachment; name=\"model\"", dearer) + named + end,
         ambiguous + "a part that is not form-data"},
        {"a part without a blank line after its headers", multipart,
         "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n" + end,
         ambiguous + "a part without a blank line after its headers"},
        {"a part without headers", multipart, "--B\r\n\r\nwaves\r\n" + named + end, "decoded"},
        // Names.
        {"the model sent as a file", multipart, field("form-data; name=\"model\"; filename=\"m.txt\"", "sora-2") + end,
         ambiguous + "a model field sent as a file"},
        {"a field some servers read as a list of models", multipart,
         field("form-data; name=\"model[]\"", dearer) + named + end,
         ambiguous + "a field some servers read as model: model[]"},
        {"the model's field in capitals", multipart, field("form-data; name=\"Model\"", dearer) + named + end,
         ambiguous + "a field some servers read as model: Model"},
        {"a JSON member in capitals", "application/json", R"({"model":"sora-2","Model":"sora-2-pro"})",
         ambiguous + "a field some servers read as model: Model"},
        {"JSON in a type of its own", "application/vnd.api+json; charset=utf-8", R"({"model":"sora-2"})", "decoded"},
        {"JSON without a type", "", R"({"model":"sora-2"})", "decoded"},
        {"JSON that is also URL-encoded fields", "application/x-www-form-urlencoded",
         R"({"model":"sora-2","x":"&model=sora-2-pro&"})",
         ambiguous + "a body of type application/x-www-form-urlencoded, neither JSON nor a form"},
        // Framing.
        {"the boundary inside a value", multipart, named + field("form-data; name=\"prompt\"", "a--Bc") + end,
         ambiguous + "a boundary inside a part"},
        {"a part behind bare line feeds inside a value", multipart,
         field("form-data; name=\"prompt\"", "x\n--B\nContent-Disposition: form-data; name=\"model\"\n\n" + dearer) +
             named + end,
         ambiguous + "a boundary inside a part"},
        {"a form in bare line feeds", multipart,
         "--B\nContent-Disposition: form-data; name=\"model\"\n\nsora-2\n--B--\n",
         ambiguous + "a boundary line that does not end in CRLF"},
        {"white space after a boundary", multipart,
         "--B \r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nsora-2\r\n" + end,
         ambiguous + "a boundary line that does not end in CRLF"},
        {"a preamble and an epilogue", multipart, "preamble\r\n" + named + end + "epilogue", "decoded"},
        {"a part after the closing boundary", multipart, named + end + field("form-data; name=\"model\"", dearer) + end,
         ambiguous + "a boundary after the closing one"},
        {"text right after the closing boundary", multipart, named + "--B--x",
         ambiguous + "a malformed closing boundary"},
        {"no closing boundary", multipart, named, ambiguous + "no closing boundary"},
        {"no boundary at all", multipart, "sora-2", ambiguous + "no closing boundary"},
    };
    for (const Case& c : cases) {
        const std::string expected = c.expected == "decoded" ? c.expected : "Invalid URL: Request body " + c.expected;
        // The JSON rows, too, are POSTs to the video route billed as sora-2, so the rows differ
        // only in content type and body.
        EXPECT_EQ(bodyVerdict("https://api.openai.com/v1/videos", "sora-2", c.contentType, c.body), expected) << c.what;
    }
}

// Sends what goes to the provider's host to the fake server instead.
class ToFakeServer final : public HTTPTransport {
public:
    explicit ToFakeServer(std::string base) : base_(std::move(base)) {}

    std::expected<DataResponse, URLError> data(const URLRequest& request, std::stop_token stop) override {
        return upstream_.data(onServer(request), std::move(stop));
    }
    // Redirected like data, so that a download through the shared transport stays off the
    // provider's real host as well.
    std::expected<DownloadResponse, URLError> download(const URLRequest& request, const std::filesystem::path& folder,
                                                       std::stop_token stop) override {
        return upstream_.download(onServer(request), folder, std::move(stop));
    }

private:
    URLRequest onServer(URLRequest request) const {
        const std::string original = request.url->absoluteString();
        request.url = URL::parse(base_ + original.substr(original.find('/', std::string_view("https://").size())));
        return request;
    }

    std::string base_;
    // A transport of its own rather than HTTP::transport(): once this object is installed there,
    // asking for the shared one would lead back here without end.
    DefaultTransport upstream_;
};

// Lets the handler send for real. Its requests go through the shared HTTP transport, where the
// fixture puts ToFakeServer, so that those meant for api.openai.com end at server.
class ProxySendTest : public ::testing::Test {
protected:
    void SetUp() override {
        original = HTTP::transport();
        HTTP::setTransport(std::make_shared<ToFakeServer>(server.baseUrl()));
    }
    // Runs before the members are destroyed, so the shared transport no longer points at server
    // when that goes away.
    void TearDown() override { HTTP::setTransport(original); }

    // What the client half makes of an adapter's request.
    URLRequest incoming(const std::string& url = "https://api.openai.com/v1/chat/completions",
                        const std::string& provider = "openai", const std::string& model = "gpt-4o",
                        const std::string& body = R"({"model":"gpt-4o","messages":[]})") const {
        // Imitates an adapter's request after its modifiers have run: the credential, the
        // provider, the model and the token are set by hand, and the URL is still the provider's.
        URLRequest request = *HTTP::forURL(url);
        request.httpMethod = "POST";
        request.headers.set("Authorization", "Bearer sk-user");
        request.headers.set(ProxyHeader::provider, provider);
        request.headers.set(ProxyHeader::model, model);
        request.headers.set(ProxyHeader::authToken, "proxy-secret");
        request.setBody(body);
        // rewrite turns it into the request to the proxy, with the provider's address moved to
        // X-Tolms-Original-URL, where decode expects it. Nothing is sent here, and
        // proxy.example.com is not contacted.
        return ProxyTransport(*URL::parse("https://proxy.example.com/relay"), "proxy-secret", nullptr)
            .rewrite(std::move(request));
    }

    FakeHttpServer server;
    std::shared_ptr<HTTPTransport> original;
};

// Goes the whole way: the client's rewritten request is decoded and sent, the answer comes back
// with its body and fields, and the usage in it is priced. A second answer on the same route then
// shows what becomes of an error status.
TEST_F(ProxySendTest, TheProviderAnswersThroughTheProxyAndIsBilledFromItsUsage) {
    const std::string answer = R"({"id":"c1","usage":{"prompt_tokens":1200,"completion_tokens":300}})";
    server.answer("POST", "/v1/chat/completions", Answer::text(200, answer).withHeader("X-Request-Id", "r-1"));

    const auto sent = ProxyRequestHandler::decodeAndSendWithResponse(incoming());
    ASSERT_TRUE(sent.has_value()) << sent.error().message();
    EXPECT_EQ(sent->body, answer);
    EXPECT_EQ(sent->response.value("x-request-id"), "r-1");
    const auto received = server.requestsTo("POST", "/v1/chat/completions");
    ASSERT_EQ(received.size(), 1u);
    // The user's credential and the body must arrive unchanged, as they are meant for the
    // provider, while the token and the routing fields must stop at the proxy.
    EXPECT_EQ(received[0].header("Authorization"), "Bearer sk-user");
    EXPECT_EQ(received[0].body, R"({"model":"gpt-4o","messages":[]})");
    for (const std::string_view name : {ProxyHeader::authToken, ProxyHeader::originalURL, ProxyHeader::provider}) {
        EXPECT_FALSE(received[0].header(std::string(name)).has_value()) << name;
    }

    // Billing ignores letter case in the model's name: GPT-4o is priced as gpt-4o. The counters
    // come from the answer, prompt_tokens 1200 as input and completion_tokens 300 as output, which
    // makes the event an actual price and not an estimate.
    const auto event = ProxyBilling::actual(ProviderType::openai, "GPT-4o", sent->body);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->kind, PriceQuote::Kind::actual);
    EXPECT_EQ(event->modelId, "gpt-4o");
    EXPECT_EQ(event->usage.inputTokens, 1200);
    EXPECT_EQ(event->usage.outputTokens, 300);
    EXPECT_EQ(event->quote.kind, PriceQuote::Kind::actual);
    EXPECT_GT(event->quote.total, 0.0);

    // Takes the place of the first answer. The request decodes as before, but the 401 now becomes
    // AuthenticationFailed, a typed error that a caller can tell from the proxy's own refusals.
    server.answer("POST", "/v1/chat/completions", Answer::text(401, R"({"error":{"message":"bad key"}})"));
    const auto refused = ProxyRequestHandler::decodeAndSend(incoming());
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().as<PipelineError::AuthenticationFailed>(), nullptr) << refused.error().message();
}

// A Content-Length that disagrees with the body, copied upstream, would make the rest of the body
// a second request to the provider that the proxy never saw nor billed.
TEST_F(ProxySendTest, AClientsFramingNeverReachesTheProvider) {
    const std::string route = "/api/v3/wavespeed-ai/flux-2-pro/text-to-image";
    server.answer("POST", route, Answer::rawJson(200, R"({"id":"c1"})"));
    // The first two characters are a complete JSON object, and what follows reads as a complete
    // HTTP request. Under a forwarded Content-Length of 2, the server would take {} as the body
    // and the GET as the next request on the same connection.
    const std::string smuggled = "{}GET /api/v3/balance HTTP/1.1\r\nHost: api.wavespeed.ai\r\n\r\n";
    // On a WaveSpeed route the path names the model, so the body need not, and one that is no
    // valid JSON still gets as far as being sent.
    URLRequest request = incoming("https://api.wavespeed.ai" + route, "wavespeed", "flux-2-pro", smuggled);
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Content-Length", "2"}, {"Connection", "keep-alive"}, {"Keep-Alive", "timeout=600"}}) {
        // Set after rewrite, so they reach decode exactly as written, and decode has to drop them.
        request.headers.set(name, value);
    }

    const auto sent = ProxyRequestHandler::decodeAndSend(request);
    ASSERT_TRUE(sent.has_value()) << sent.error().message();
    // To pass, the wait has to run out its 300 milliseconds: a server would read a second request
    // only after the first, so a look at the record straight away could miss it.
    EXPECT_FALSE(server.waitForRequests(2, std::chrono::milliseconds(300))) << "a second request was smuggled";
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, route);
    EXPECT_EQ(received[0].body, smuggled);
    // The length was worked out from the bytes actually sent, not taken from the 2 the client
    // claimed.
    EXPECT_EQ(received[0].header("Content-Length"), std::to_string(smuggled.size()));
}

// Counters have different names and places with each kind of provider, so the provider decides
// where to look. No usage at all gives no value, while usage with one counter missing gives a
// value with that counter empty; billing treats the two differently.
TEST(ProxyUsageExtractorTest, ReadsEachProvidersUsageShape) {
    struct Case {
        ProviderType provider;
        std::string body;
        std::optional<std::int64_t> input;
        std::optional<std::int64_t> output;
        bool found;
    };
    // A counter of the wrong type does not hide its other name: with prompt_tokens "7" as text,
    // input_tokens 8 is taken. 2.5 is no count, whereas 4.0 is whole and gives 4. 1e300 and
    // 18446744073709551615 do not fit a signed 64-bit integer and are dropped, not wrapped. Where
    // two usageMetadata objects are present, the one inside response wins, giving 1 and not 2. The
    // 100000 nested arrays must yield no usage without exhausting the stack.
    const Case cases[] = {
        {ProviderType::openai, R"({"usage":{"input_tokens":10,"output_tokens":5}})", 10, 5, true},
        {ProviderType::openai, R"({"usage":{"prompt_tokens":7}})", 7, std::nullopt, true},
        {ProviderType::openai, R"({"usage":{"prompt_tokens":"7","input_tokens":8}})", 8, std::nullopt, true},
        {ProviderType::openai, R"({"usage":{"prompt_tokens":2.5,"completion_tokens":4.0}})", std::nullopt, 4, true},
        {ProviderType::openai, R"({"usage":{"prompt_tokens":1e300}})", std::nullopt, std::nullopt, false},
        {ProviderType::openai, R"({"usage":{"prompt_tokens":18446744073709551615}})", std::nullopt, std::nullopt,
         false},
        {ProviderType::openai, R"({"usage":{}})", std::nullopt, std::nullopt, false},
        {ProviderType::openai, R"({"id":"x"})", std::nullopt, std::nullopt, false},
        {ProviderType::gemini,
         R"({"response":{"usageMetadata":{"promptTokenCount":1}},"usageMetadata":{"promptTokenCount":2}})", 1,
         std::nullopt, true},
        {ProviderType::vertex, R"({"metadata":{"usageMetadata":{"candidatesTokenCount":6}}})", std::nullopt, 6, true},
        {ProviderType::gemini, R"({"usageMetadata":{"promptTokenCount":3,"candidatesTokenCount":9}})", 3, 9, true},
        {ProviderType::wavespeed, R"({"usageMetadata":{"promptTokenCount":3,"candidatesTokenCount":9}})", std::nullopt,
         std::nullopt, false},
        {ProviderType::gemini, R"([{"usageMetadata":{"promptTokenCount":3}}])", std::nullopt, std::nullopt, false},
        {ProviderType::gemini, "", std::nullopt, std::nullopt, false},
        {ProviderType::gemini, std::string(100000, '[') + std::string(100000, ']'), std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<PriceUsage> usage = ProxyUsageExtractor::extractUsage(c.body, c.provider);
        // The message cuts the body to 80 characters, as that of the nested row is 200000 long.
        // Past this line usage is empty only in rows that expect it, so the next line can skip
        // them without hiding a failure.
        ASSERT_EQ(usage.has_value(), c.found) << c.body.substr(0, 80);
        if (!usage) continue;
        EXPECT_EQ(usage->inputTokens, c.input) << c.body;
        EXPECT_EQ(usage->outputTokens, c.output) << c.body;
        EXPECT_FALSE(usage->outputImages.has_value());
    }
}

// Works out the expected events from the catalogue model itself instead of fixed sums, so new
// rates do not break it. Priced in turn are a request before any answer, an answer without usage
// and one with a single counter; last come the names that cannot be priced.
TEST(ProxyBillingTest, PricesFromTheCatalogueAndFallsBackToTheEstimate) {
    const auto model = ModelRegistry::model("gemini-2.5-flash");
    const auto* pricing = dynamic_cast<const PriceEstimatingModel*>(model.get());
    ASSERT_NE(pricing, nullptr);
    const PriceQuote::RateCard card = *pricing->rateCard(ProviderType::gemini, GenerationOptions::defaultOptions());
    // An empty input and default options, because ProxyBilling::estimate is given only a provider
    // and a model name and cannot know the real request.
    const PriceUsage estimated = pricing->estimatedUsage(InputBundle{}, GenerationOptions::defaultOptions());

    const auto estimate = ProxyBilling::estimate(ProviderType::gemini, "Gemini-2.5-Flash");
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->kind, PriceQuote::Kind::estimate);
    EXPECT_EQ(estimate->provider, ProviderType::gemini);
    EXPECT_EQ(estimate->modelId, model->id());
    EXPECT_EQ(estimate->usage, estimated);
    EXPECT_EQ(estimate->quote,
              PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::gemini, model->id(), card, estimated));

    // No usage in the answer: still billed, from the estimate.
    const auto unreported = ProxyBilling::actual(ProviderType::gemini, "gemini-2.5-flash", R"({"candidates":[]})");
    ASSERT_TRUE(unreported.has_value());
    // actual can hand back an event of kind estimate, so a caller has to read the kind and not go
    // by the method's name.
    EXPECT_EQ(unreported->kind, PriceQuote::Kind::estimate);
    EXPECT_EQ(unreported->usage, estimated);

    // Reported counters win; the others come from the estimate.
    const auto reported =
        ProxyBilling::actual(ProviderType::gemini, "gemini-2.5-flash", R"({"usageMetadata":{"promptTokenCount":40}})");
    ASSERT_TRUE(reported.has_value());
    // The merge goes counter by counter: the input becomes the reported 40, the rest stays as
    // estimated, and the event still counts as actual.
    PriceUsage merged = estimated;
    merged.inputTokens = 40;
    EXPECT_EQ(reported->kind, PriceQuote::Kind::actual);
    EXPECT_EQ(reported->usage, merged);
    EXPECT_EQ(reported->quote,
              PriceQuote::quote(PriceQuote::Kind::actual, ProviderType::gemini, model->id(), card, merged));

    EXPECT_FALSE(ProxyBilling::estimate(ProviderType::gemini, "no-such-model").has_value());
    // The model exists but has no rates on Runway, so there is no event at all. actual, on the
    // next line, gives none either: its fallback to the estimate would need the same rates.
    EXPECT_FALSE(ProxyBilling::estimate(ProviderType::runway, "gemini-2.5-flash").has_value()) << "no rate card";
    EXPECT_FALSE(ProxyBilling::actual(ProviderType::runway, "gemini-2.5-flash", "{}").has_value());
}

}  // namespace
}  // namespace tolms
