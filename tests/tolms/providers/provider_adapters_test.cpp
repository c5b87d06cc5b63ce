/*
 * Checks the provider adapters first as plain objects and then over HTTP. The first group builds
 * an adapter, takes a request modifier from withAuth(), applies it to hand-made requests and
 * compares headers, so nothing is sent. KeyedAdapterTest runs the same tests over the rows of
 * kAdapters, while the Vertex AI tests are separate because that adapter is built by a create()
 * that can refuse its input. The wire fixtures start a fake server, script an answer for a route,
 * call the adapter and then read back the recorded request. Script the answer before the call, and
 * take the record with only() before the next call that is to be counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "support/fake_http_server.hpp"
#include "tolms/providers/freepik_provider.hpp"
#include "tolms/providers/gemini_api_provider.hpp"
#include "tolms/providers/openai_provider.hpp"
#include "tolms/providers/proxy_transport.hpp"
#include "tolms/providers/runway_provider.hpp"
#include "tolms/providers/vertex_ai_provider.hpp"
#include "tolms/providers/wavespeed_provider.hpp"

namespace tolms {
namespace {

using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;

// For literals known to parse: the result is dereferenced without a check, so text that does not
// parse must not be passed here.
URL url(std::string_view text) {
    return *URL::parse(text);
}

// The members are filled by position, so a change to their order in ProviderConfiguration has to
// be followed here. The nullptr leaves the key source unset; tests that need one assign
// apiKeyProvider afterwards. Without a baseURL the adapter falls back to its own default, which
// IdentityAndBase checks.
ProviderConfiguration configuration(std::optional<std::string> key, std::optional<URL> baseURL = std::nullopt) {
    return ProviderConfiguration{key, nullptr, std::move(baseURL), 300.0, 3};
}

// The five adapters configured with a ProviderConfiguration, and how each carries its key.
struct KeyedAdapter {
    const char* name;
    // A factory rather than a type, so that one signature covers all rows although RunwayProvider
    // also needs a version argument.
    std::function<std::shared_ptr<ConfigurableProvider>(ProviderConfiguration)> make;
    ProviderType type;
    std::string displayName;
    std::string defaultBase;
    // The expected header value is keyPrefix followed by the key: "Bearer " and "k" give "Bearer
    // k", while an empty prefix means the bare key is sent.
    std::string keyHeader;
    std::string keyPrefix;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of KeyedAdapter. Without it a failure would show the raw bytes of the struct.
void PrintTo(const KeyedAdapter& c, std::ostream* out) {
    *out << c.name;
}

// Each row runs through every KeyedAdapterTest. The first column also becomes the end of the
// test's name, so it must be unique and hold only letters, digits and underscores.
const KeyedAdapter kAdapters[] = {
    {"gemini", [](ProviderConfiguration c) { return std::make_shared<GeminiAPIProvider>(std::move(c)); },
     ProviderType::gemini, "Google Gemini API", "https://generativelanguage.googleapis.com/v1beta", "x-goog-api-key",
     ""},
    {"wavespeed", [](ProviderConfiguration c) { return std::make_shared<WavespeedProvider>(std::move(c)); },
     ProviderType::wavespeed, "Wavespeed AI", "https://api.wavespeed.ai/api/v3", "Authorization", "Bearer "},
    {"openai", [](ProviderConfiguration c) { return std::make_shared<OpenAIProvider>(std::move(c)); },
     ProviderType::openai, "OpenAI", "https://api.openai.com/v1", "Authorization", "Bearer "},
    {"runway", [](ProviderConfiguration c) { return std::make_shared<RunwayProvider>(std::move(c), "2024-11-06"); },
     ProviderType::runway, "Runway", "https://api.dev.runwayml.com/v1", "Authorization", "Bearer "},
    {"freepik", [](ProviderConfiguration c) { return std::make_shared<FreepikProvider>(std::move(c)); },
     ProviderType::freepik, "Freepik", "https://api.freepik.com", "x-freepik-api-key", ""},
};

// Holds no state of its own; the row under test comes from GetParam().
class KeyedAdapterTest : public ::testing::TestWithParam<KeyedAdapter> {};

TEST_P(KeyedAdapterTest, IdentityAndBase) {
    const KeyedAdapter& a = GetParam();
    const auto plain = a.make(configuration("k"));
    EXPECT_EQ(plain->type(), a.type);
    EXPECT_EQ(plain->name(), a.displayName);
    EXPECT_EQ(plain->apiBaseURL()->absoluteString(), a.defaultBase);

    // A configured base replaces the default whole, path included. No request is made, so nothing
    // has to listen on that port.
    const auto moved = a.make(configuration("k", url("http://127.0.0.1:9/base")));
    EXPECT_EQ(moved->apiBaseURL()->absoluteString(), "http://127.0.0.1:9/base");
}

// The key is looked for in a fixed order: the answer of the key source, then the stored key, then
// none. An answer without a key falls through to the stored one, but an empty text counts as an
// answer and stops the search.
TEST_P(KeyedAdapterTest, KeyResolutionPerCall) {
    const KeyedAdapter& a = GetParam();
    struct Case {
        const char* label;
        // The inner level is the source's answer, where nullopt means it was asked and had no key.
        std::optional<std::optional<std::string>> source;  // outer: whether there is a key source
        std::optional<std::string> stored;
        std::optional<std::string> expectedKey;
    };
    // In the source column a bare std::nullopt leaves the outer optional empty, so no source is
    // installed. std::optional<std::string>() fills the outer one with an empty inner one, so a
    // source is installed that answers without a key. Swapping the two would test a different
    // case.
    const Case cases[] = {
        {"source wins", std::optional<std::string>("from-source"), "stored", "from-source"},
        {"source without key", std::optional<std::string>(), "stored", "stored"},
        {"empty text is a key", std::optional<std::string>(""), "stored", ""},
        {"stored only", std::nullopt, "stored", "stored"},
        {"no key at all", std::nullopt, std::nullopt, std::nullopt},
    };
    // The request has to point at the adapter's own base, because a request to another server is
    // not given the key.
    const URLRequest request = HTTP::forURL(url(a.defaultBase).appendingPath("models"));
    for (const Case& c : cases) {
        ProviderConfiguration config = configuration(c.stored);
        if (c.source) {
            // Copies the inner optional into the lambda, so the source gives the same answer
            // however often it is asked.
            config.apiKeyProvider = [answer = *c.source] { return answer; };
        }
        const auto provider = a.make(std::move(config));
        const URLRequest signed_ = provider->withAuth()(request);
        if (!c.expectedKey) {
            // Without a key the whole request must come back unchanged, which also rules out an
            // empty key header or a lone prefix.
            EXPECT_EQ(signed_, request) << c.label;
        } else {
            EXPECT_EQ(signed_.headers.value(a.keyHeader), a.keyPrefix + *c.expectedKey) << c.label;
        }
        // A header alone is not enough. The empty key yields "Bearer " or an empty value, and both
        // must read as not authenticated, just like a request with no key.
        EXPECT_EQ(provider->isAuthenticated(signed_), c.expectedKey && !c.expectedKey->empty()) << c.label;
    }
}

// The source is asked when withAuth() is called, not when the modifier is applied. A modifier
// therefore keeps one key for its lifetime, and a renewed key needs a new modifier.
TEST_P(KeyedAdapterTest, KeyIsFixedWhenTheModifierIsMade) {
    const KeyedAdapter& a = GetParam();
    std::atomic<int> asked = 0;
    ProviderConfiguration config = configuration(std::nullopt);
    // Numbers its answers, so the header shows which ask produced the key. The counter is captured
    // by reference and is declared before the provider, so it outlives the source.
    config.apiKeyProvider = [&asked]() -> std::optional<std::string> { return "key-" + std::to_string(++asked); };
    const auto provider = a.make(std::move(config));
    const RequestModifier first = provider->withAuth();
    const URLRequest request = HTTP::forURL(url(a.defaultBase));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first(request).headers.value(a.keyHeader), a.keyPrefix + "key-1");
    }
    // Three applications have cost one ask. This has to be checked before the next line, whose
    // withAuth() asks again and raises the count to 2.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(provider->withAuth()(request).headers.value(a.keyHeader), a.keyPrefix + "key-2");
}

// Own server means the same scheme, host and port. The path plays no part, the host is compared
// without regard to case, and an explicit 443 equals the https default, so "/other" on the
// upper-case host still gets the key.
TEST_P(KeyedAdapterTest, KeyGoesOnlyToTheProvidersOwnServer) {
    const KeyedAdapter& a = GetParam();
    const auto provider = a.make(configuration("secret", url("https://api.example.com/v1")));
    const RequestModifier auth = provider->withAuth();
    EXPECT_TRUE(auth(HTTP::forURL(url("https://api.example.com/v1/models"))).headers.contains(a.keyHeader));
    EXPECT_TRUE(auth(HTTP::forURL(url("https://API.example.com:443/other"))).headers.contains(a.keyHeader));
    // Each address differs from the base in one way: another host, http in place of https, another
    // port, and a host that merely begins with the right name. The last one would pass if hosts
    // were compared by prefix.
    for (const char* foreign : {"https://cdn.example.net/out/video.mp4", "http://api.example.com/v1/models",
                                "https://api.example.com:8443/v1", "https://api.example.com.evil.net/v1"}) {
        const URLRequest request = HTTP::forURL(url(foreign));
        EXPECT_EQ(auth(request), request) << foreign;
    }
    // A request that has no URL cannot be matched to a server, so it must pass through unchanged
    // as well.
    const URLRequest withoutURL;
    EXPECT_EQ(auth(withoutURL), withoutURL);
}

// The generator appends the row's name in place of an index, giving names such as
// All/KeyedAdapterTest.IdentityAndBase/gemini.
INSTANTIATE_TEST_SUITE_P(All, KeyedAdapterTest, ::testing::ValuesIn(kAdapters),
                         [](const auto& info) { return std::string(info.param.name); });

// The exception to the rule in KeyGoesOnlyToTheProvidersOwnServer: with a gateway as its base,
// this adapter still adds the key for one host that is not the base.
TEST(ProviderAdapterTest, GeminiKeyAlsoGoesToThePublicHostWhenAnotherBaseIsSet) {
    // File uploads always go to the public host.
    const GeminiAPIProvider provider(configuration("secret", url("https://gateway.example.com/gemini")));
    const auto signed_ =
        provider.withAuth()(HTTP::forURL(url("https://generativelanguage.googleapis.com/upload/v1beta/files")));
    EXPECT_EQ(signed_.headers.value("x-goog-api-key"), "secret");
}

// Which header proves authorisation depends on the adapter, so a request that satisfies one can be
// refused by another.
TEST(ProviderAdapterTest, OwnAuthorisationTests) {
    const auto request = [](std::initializer_list<std::pair<std::string, std::string>> fields) {
        URLRequest r = HTTP::forURL(url("https://api.example.com/"));
        for (const auto& [name, value] : fields) {
            r.headers.set(name, value);
        }
        return r;
    };
    // Runway wants two things at once: a key after "Bearer " and a version that is not empty. The
    // refused requests drop the version, empty the version and empty the key in turn, so each half
    // of the test is exercised alone.
    const RunwayProvider runway(configuration("k"), "2024-11-06");
    EXPECT_TRUE(runway.isAuthenticated(request({{"Authorization", "Bearer k"}, {"X-Runway-Version", "2024-11-06"}})));
    EXPECT_FALSE(runway.isAuthenticated(request({{"Authorization", "Bearer k"}})));
    EXPECT_FALSE(runway.isAuthenticated(request({{"Authorization", "Bearer k"}, {"X-Runway-Version", ""}})));
    EXPECT_FALSE(runway.isAuthenticated(request({{"Authorization", "Bearer "}, {"X-Runway-Version", "2024-11-06"}})));

    const GeminiAPIProvider gemini(configuration("k"));
    EXPECT_FALSE(gemini.isAuthenticated(request({{"Authorization", "Bearer k"}})));
    // The name is written in another case than the one the adapter uses, which shows that header
    // lookup ignores case.
    EXPECT_TRUE(gemini.isAuthenticated(request({{"X-Goog-Api-Key", "k"}})));
    const FreepikProvider freepik(configuration("k"));
    EXPECT_FALSE(freepik.isAuthenticated(request({{"Authorization", "Bearer k"}})));
    EXPECT_TRUE(freepik.isAuthenticated(request({{"x-freepik-api-key", "k"}})));
    // The others keep the library's "Authorization" test.
    const OpenAIProvider openai(configuration("k"));
    // The scheme does not matter to this check: "Basic abc" passes although the adapter itself
    // sends "Bearer ".
    EXPECT_TRUE(openai.isAuthenticated(request({{"Authorization", "Basic abc"}})));
    EXPECT_FALSE(openai.isAuthenticated(request({{"x-goog-api-key", "k"}})));
}

TEST(ProviderAdapterTest, RunwaySendsItsVersionWithTheKeyOnly) {
    const RunwayProvider withKey(configuration("k"), "2024-11-06");
    const URLRequest request = HTTP::forURL(url("https://api.dev.runwayml.com/v1/tasks/1"));
    EXPECT_EQ(withKey.withAuth()(request).headers.value("X-Runway-Version"), "2024-11-06");
    EXPECT_EQ(withKey.apiVersion(), "2024-11-06");
    // The version header depends on the key: with no key the request must equal the original, so a
    // lone version header would fail here.
    const RunwayProvider withoutKey(configuration(std::nullopt), "2024-11-06");
    EXPECT_EQ(withoutKey.withAuth()(request), request);
}

// ---- Vertex AI ----

VertexAIConfiguration vertexConfiguration(std::string project, std::string location) {
    // Designated initialisers must follow the order in which the members are declared. The fixed
    // token "tok" is what later tests expect to see as "Bearer tok"; tests of other tokens
    // overwrite accessToken after the call.
    return VertexAIConfiguration{.projectId = std::move(project),
                                 .location = std::move(location),
                                 .accessToken = "tok",
                                 .accessTokenProvider = nullptr,
                                 .storageUri = std::nullopt,
                                 .defaultTimeout = 300.0,
                                 .defaultMaxRetries = 3};
}

// The location ends up in the host name and in the path, the project only in the path. rootURL()
// stops at the API version and baseURL() goes on to the project and location.
TEST(VertexAIProviderTest, EndpointsFromProjectAndLocation) {
    const auto provider = VertexAIProvider::create(vertexConfiguration("proj-a", "loc-a"));
    // Has to be a fatal check, since the lines below dereference the provider.
    ASSERT_TRUE(provider.has_value()) << provider.error().message();
    EXPECT_EQ(provider->type(), ProviderType::vertex);
    EXPECT_EQ(provider->name(), "Google Vertex AI");
    EXPECT_EQ(provider->rootURL().absoluteString(), "https://loc-a-aiplatform.googleapis.com/v1");
    EXPECT_EQ(provider->baseURL().absoluteString(),
              "https://loc-a-aiplatform.googleapis.com/v1/projects/proj-a/locations/loc-a");
    // The polling limit is the defaultTimeout that vertexConfiguration() sets.
    EXPECT_EQ(provider->defaultPollingTimeout(), 300.0);

    // A legacy domain-scoped project id is one segment too.
    const auto scoped = VertexAIProvider::create(vertexConfiguration("example.com:proj", "us-central1"));
    ASSERT_TRUE(scoped.has_value());
    EXPECT_EQ(scoped->baseURL().absoluteString(),
              "https://us-central1-aiplatform.googleapis.com/v1/projects/example.com:proj/locations/us-central1");
    // Slashes cannot add segments.
    const auto slashed = VertexAIProvider::create(vertexConfiguration("a/b", "eu"));
    ASSERT_TRUE(slashed.has_value());
    // The slash in "a/b" is escaped to %2F, so the project remains one path segment, whereas the
    // colon in the scoped id above is kept as it is.
    EXPECT_EQ(slashed->baseURL().absoluteString(),
              "https://eu-aiplatform.googleapis.com/v1/projects/a%2Fb/locations/eu");
}

// create() reports bad text as an error that quotes the value, instead of building an adapter with
// a wrong address.
TEST(VertexAIProviderTest, TextThatCannotNameTheEndpointIsRefused) {
    struct Case {
        std::string project;
        std::string location;
        std::string message;
    };
    // The location has to work as the start of a host label, which rules out an empty text, a
    // leading hyphen, spaces and the URL delimiters "/", "@" and ":". For the project, "." and
    // ".." are refused because URL resolution treats them as steps in the path and removes them,
    // so the request would no longer name a project.
    const Case cases[] = {
        {"p", "", "Invalid location '' - cannot construct API URL"},
        {"p", "bad location", "Invalid location 'bad location' - cannot construct API URL"},
        // Text that would end the host early and send the token to another server.
        {"p", "evil.example.com/x", "Invalid location 'evil.example.com/x' - cannot construct API URL"},
        {"p", "x@evil.example.com", "Invalid location 'x@evil.example.com' - cannot construct API URL"},
        {"p", "us:1", "Invalid location 'us:1' - cannot construct API URL"},
        {"p", "-us", "Invalid location '-us' - cannot construct API URL"},
        {"", "us", "Invalid project id '' - cannot construct API URL"},
        {"..", "us", "Invalid project id '..' - cannot construct API URL"},
        {".", "us", "Invalid project id '.' - cannot construct API URL"},
    };
    for (const Case& c : cases) {
        const auto provider = VertexAIProvider::create(vertexConfiguration(c.project, c.location));
        ASSERT_FALSE(provider.has_value()) << c.location;
        EXPECT_EQ(provider.error().message(), c.message);
    }
}

// Tokens follow the same order as the API keys above: source first, then the stored token, then
// none.
TEST(VertexAIProviderTest, TokenResolutionAndOwnHosts) {
    struct Case {
        const char* label;
        std::optional<std::optional<std::string>> source;
        std::optional<std::string> stored;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"source wins", std::optional<std::string>("fresh"), "stored", "Bearer fresh"},
        {"source without token", std::optional<std::string>(), "stored", "Bearer stored"},
        {"no token", std::nullopt, std::nullopt, std::nullopt},
    };
    // The region in this host must match the "loc-a" of the configurations below, or no token
    // would be added. The path lies outside the project, which does not matter for the host check.
    const URLRequest request = HTTP::forURL(url("https://loc-a-aiplatform.googleapis.com/v1/publishers/google/models"));
    for (const Case& c : cases) {
        VertexAIConfiguration config = vertexConfiguration("p", "loc-a");
        config.accessToken = c.stored;
        if (c.source) {
            config.accessTokenProvider = [answer = *c.source] { return answer; };
        }
        const auto provider = VertexAIProvider::create(std::move(config));
        ASSERT_TRUE(provider.has_value());
        // Both sides are optional, so the row without a token asserts that the header is absent,
        // not that it is empty.
        EXPECT_EQ(provider->withAuth()(request).headers.value("Authorization"), c.expected) << c.label;
    }
    const auto provider = VertexAIProvider::create(vertexConfiguration("p", "loc-a"));
    const RequestModifier auth = provider->withAuth();
    // Cloud Storage takes the same token for uploads and outputs; other hosts never see it.
    EXPECT_TRUE(auth(HTTP::forURL(url("https://storage.googleapis.com/upload/storage/v1/b/bkt/o")))
                    .headers.contains("Authorization"));
    // Another region's endpoint counts as foreign too: a provider made for "loc-a" keeps its token
    // from the "other" host even though both share the same suffix.
    EXPECT_FALSE(
        auth(HTTP::forURL(url("https://other-aiplatform.googleapis.com/v1"))).headers.contains("Authorization"));
    EXPECT_FALSE(auth(HTTP::forURL(url("https://example.com/v1"))).headers.contains("Authorization"));
    EXPECT_TRUE(provider->isAuthenticated(auth(request)));
}

// ---- Over the wire: the fake server stands in for each provider ----

class AdapterWireTest : public ::testing::Test {
protected:
    // Makes the fake server the adapter's base. That routes the calls to it and also makes it the
    // adapter's own server, without which the key would be left off. The basePath has to match the
    // start of the scripted routes.
    ProviderConfiguration config(std::optional<std::string> key, std::string_view basePath = "") {
        return configuration(std::move(key), url(server.baseUrl() + std::string(basePath)));
    }
    // Expects exactly one request since the last clear, then empties the record so the next call
    // starts from zero. It uses EXPECT because GoogleTest's ASSERT macros cannot be used in a
    // function that returns a value, and so it needs the empty record for the case where nothing
    // arrived.
    tamsel::testing::RecordedRequest only() {
        EXPECT_EQ(server.requestCount(), 1u);
        const auto requests = server.requests();
        server.clearRequests();
        return requests.empty() ? tamsel::testing::RecordedRequest{} : requests.back();
    }

    // GoogleTest builds a new fixture for each test, so routes and recorded requests do not carry
    // over.
    FakeHttpServer server;
};

TEST_F(AdapterWireTest, GeminiModelListAndKeyCheck) {
    const GeminiAPIProvider provider(config("g-key", "/v1beta"));
    server.answer("GET", "/v1beta/models",
                  Answer::json(200, {{"models",
                                      {{{"name", "models/embedding-001"}},
                                       {{"name", "models/gemini-2.5-flash"},
                                        {"displayName", "Gemini 2.5 Flash"},
                                        {"supportedGenerationMethods", {"generateContent"}}}}}}));
    const auto models = provider.listModels({});
    ASSERT_TRUE(models.has_value()) << models.error().message();
    // Two entries go in and one comes out: the embedding entry, which lists no generation methods,
    // is left out.
    ASSERT_EQ(models->size(), 1u);
    EXPECT_EQ(models->front().name, "models/gemini-2.5-flash");
    EXPECT_EQ(models->front().supportedMethods, std::vector<std::string>{"generateContent"});
    const auto request = only();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("x-goog-api-key"), "g-key");
    // The key travels in its own header only; nothing may appear under Authorization.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);

    struct Case {
        Answer answer;
        std::optional<std::string> failure;
    };
    // Any list that decodes proves the key, even "{}" or an empty array. The other rows fix how
    // failures are worded: a Retry-After of "30" is read as seconds and shown as 30.0s, a 500
    // carries the body along, and a 200 with HTML counts as a decoding failure and not as a good
    // key.
    const std::vector<Case> cases = {
        {Answer::rawJson(200, "{}"), std::nullopt},
        {Answer::json(200, {{"models", nlohmann::json::array()}}), std::nullopt},
        {Answer::text(403, "denied"), "Authentication failed"},
        {Answer::text(429, "slow").withHeader("Retry-After", "30"), "Rate limited. Retry after 30.0s"},
        {Answer::text(500, "down"), "Server error (500): down"},
        {Answer::text(200, "<html>hi</html>", "text/html"),
         "Output decoding failed: Failed to decode GeminiModelsResponse: "},
    };
    for (const Case& c : cases) {
        server.answer("GET", "/v1beta/models", c.answer);
        const auto checked = provider.validateAPIKey({});
        if (!c.failure) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message();
        } else {
            ASSERT_FALSE(checked.has_value());
            // Compares the beginning only, since the decoding message ends with details that this
            // table does not pin down.
            EXPECT_TRUE(checked.error().message().starts_with(*c.failure)) << checked.error().message();
        }
    }
}

TEST_F(AdapterWireTest, OpenAIModelListAndKeyCheck) {
    const OpenAIProvider withKey(config("sk-1", "/v1"));
    server.answer("GET", "/v1/models",
                  Answer::json(200, {{"object", "list"},
                                     {"data", {{{"id", "gpt-4o"}, {"owned_by", "system"}}, {{"id", "dall-e-3"}}}}}));
    const auto models = withKey.listModels({});
    ASSERT_TRUE(models.has_value()) << models.error().message();
    ASSERT_EQ(models->size(), 2u);
    // The description is made from owned_by. The second entry has no such field, and its display
    // name is simply its id.
    EXPECT_EQ((*models)[0].description, "Owned by: system");
    EXPECT_EQ((*models)[1].displayName, "dall-e-3");
    EXPECT_EQ(only().header("Authorization"), "Bearer sk-1");

    // Without a key the request goes out bare and the refusal reads as such.
    server.answer("GET", "/v1/models", Answer::text(401, "no key"));
    const OpenAIProvider withoutKey(config(std::nullopt, "/v1"));
    // A missing key is not caught before sending: the check still makes one request, and the
    // server's 401 decides the result.
    const auto checked = withoutKey.validateAPIKey({});
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(), "Authentication failed");
    EXPECT_EQ(only().header("Authorization"), std::nullopt);
}

TEST_F(AdapterWireTest, WavespeedModelsAndBalance) {
    const WavespeedProvider provider(config("ws-1", "/api/v3"));
    server.answer("GET", "/api/v3/models",
                  Answer::json(200, {{"code", 200},
                                     {"message", "success"},
                                     {"data", {{{"model_id", "m"}, {"name", "M"}, {"type", "image"}}}}}));
    const auto models = provider.listModels({});
    ASSERT_TRUE(models.has_value()) << models.error().message();
    // Compares the complete record, so a field filled by mistake fails too. The entry's type,
    // "image", arrives as a list of one in the last member.
    EXPECT_EQ(*models,
              (std::vector<ModelInfo>{{"m", "M", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"image"}}}));
    EXPECT_EQ(only().header("Authorization"), "Bearer ws-1");
    EXPECT_TRUE(provider.validateAPIKey({}).has_value());
    // Drops what validateAPIKey() just sent, so that only() below counts the balance request
    // alone.
    server.clearRequests();

    server.answer("GET", "/api/v3/balance", Answer::json(200, {{"code", 200}, {"data", {{"balance", 12.5}}}}));
    const auto account = provider.getAccountInfo({});
    ASSERT_TRUE(account.has_value()) << account.error().message();
    // The answer holds an amount but no currency, so the "USD" expected here is supplied by the
    // adapter.
    EXPECT_EQ(*account, (AccountInfo{std::nullopt, 12.5, std::nullopt, "USD", {}}));
    EXPECT_EQ(only().header("Authorization"), "Bearer ws-1");

    // The amount now comes as text. It must not be converted to 12.5 or read as zero, but end in a
    // decoding error that names the response type.
    server.answer("GET", "/api/v3/balance", Answer::json(200, {{"data", {{"balance", "12.5"}}}}));
    const auto text = provider.getAccountInfo({});
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().message().starts_with(
        "Output decoding failed: Failed to decode WavespeedResponse<WavespeedBalanceData>: "))
        << text.error().message();
}

TEST_F(AdapterWireTest, RunwayOrganization) {
    const RunwayProvider provider(config("rw-1", "/v1"), "2024-11-06");
    server.answer("GET", "/v1/organization",
                  Answer::json(200, {{"tier", {{"maxMonthlyCreditSpend", 1000}}},
                                     {"creditBalance", 250.5},
                                     {"usage", {{"models", {{"gen4_turbo", {{"dailyGenerations", 4}}}}}}}}));
    const auto account = provider.getAccountInfo({});
    ASSERT_TRUE(account.has_value()) << account.error().message();
    // The balance comes from creditBalance and the limit from maxMonthlyCreditSpend in the tier:
    // 250.5 and 1000. The usage block is accepted but leaves no trace in the result.
    EXPECT_EQ(*account, (AccountInfo{std::nullopt, 250.5, 1000.0, "credits", {}}));
    const auto request = only();
    EXPECT_EQ(request.header("Authorization"), "Bearer rw-1");
    EXPECT_EQ(request.header("X-Runway-Version"), "2024-11-06");

    // With an empty tier and no usage the answer still decodes, and the limit is then absent
    // instead of zero. The key check accepts the same answer.
    server.answer("GET", "/v1/organization",
                  Answer::json(200, {{"tier", nlohmann::json::object()}, {"creditBalance", 3}}));
    EXPECT_EQ(provider.getAccountInfo({})->creditLimit, std::nullopt);
    EXPECT_TRUE(provider.validateAPIKey({}).has_value());

    // Differs from the answer before it only in lacking creditBalance, so it shows that this field
    // is required and that the key check decodes the body besides looking at the status.
    server.answer("GET", "/v1/organization", Answer::json(200, {{"tier", nlohmann::json::object()}}));
    const auto missing = provider.validateAPIKey({});
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(
        missing.error().message().starts_with("Output decoding failed: Failed to decode RunwayOrganizationResponse: "))
        << missing.error().message();
}

// Unlike the other key checks here, this one goes by the status alone: a 200 whose body is not
// JSON still passes.
TEST_F(AdapterWireTest, FreepikKeyCheck) {
    server.answer("GET", "/v1/ai/text-to-image/flux-2-pro", Answer::text(200, "not even JSON"));
    // No base path is given, since this adapter's routes carry "/v1" themselves, in line with its
    // default base, which ends at the host.
    const FreepikProvider withKey(config("fp-1"));
    EXPECT_TRUE(withKey.validateAPIKey({}).has_value());
    EXPECT_EQ(only().header("x-freepik-api-key"), "fp-1");

    server.answer("GET", "/v1/ai/text-to-image/flux-2-pro", Answer::text(401, "who"));
    const FreepikProvider withoutKey(config(std::nullopt));
    const auto checked = withoutKey.validateAPIKey({});
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(), "Authentication failed");
    EXPECT_EQ(only().header("x-freepik-api-key"), std::nullopt);
}

TEST_F(AdapterWireTest, WhatWaitsForTheCatalogueFailsWithoutARequest) {
    const FreepikProvider freepik(config("k"));
    const GeminiAPIProvider gemini(config("k"));
    const OpenAIProvider openai(config("k"));
    // The list type is spelled out because pointers to three different classes give no common type
    // to deduce. Calling through the base pointer also checks the virtual interface.
    for (const Provider* provider : std::initializer_list<const Provider*>{&freepik, &gemini, &openai}) {
        EXPECT_EQ(provider->getAccountInfo({}).error().message(), "Operation not supported: getAccountInfo");
    }
    // Together with the message above, this shows that the refusal happens locally: the server is
    // running but was not contacted.
    EXPECT_EQ(server.requestCount(), 0u);
}

// Vertex AI's endpoint is built from the region, so the fake server plays the metered proxy and
// the original URL shows where the request was meant to go.
class VertexWireTest : public AdapterWireTest {
protected:
    // Replaces the transport shared by all HTTP calls, so requests for the region's host arrive at
    // "/relay" on the fake server. The adapter still believes it is talking to its real endpoint,
    // which is why the token is added.
    void SetUp() override {
        HTTP::setTransport(std::make_shared<ProxyTransport>(url(server.baseUrl() + "/relay"), std::nullopt,
                                                            std::make_shared<DefaultTransport>()));
    }
    // The transport outlives the fixture, so it has to be put back; otherwise later tests would
    // keep sending to a server that is gone. GoogleTest runs this even after a fatal failure in
    // the test body.
    void TearDown() override { HTTP::setTransport(std::make_shared<DefaultTransport>()); }
};

TEST_F(VertexWireTest, PublisherModelListAndCredentialCheck) {
    server.answer("GET", "/relay",
                  Answer::json(200, {{"publisherModels",
                                      {{{"name", "publishers/google/models/gemini-x"}, {"versionId", "001"}},
                                       {{"name", "publishers/google/models/imagen"},
                                        {"openSourceCategory", "PROPRIETARY"},
                                        {"supportedActions", {{"deploy", nlohmann::json::object()}}}}}}}));
    const auto provider = VertexAIProvider::create(vertexConfiguration("proj-a", "loc-a"));
    const auto models = provider->listModels({});
    ASSERT_TRUE(models.has_value()) << models.error().message();
    ASSERT_EQ(models->size(), 2u);
    // The first entry has no category, so its display name is the last segment of its resource
    // name. The second takes openSourceCategory instead, which is why "PROPRIETARY" is expected
    // below and not "imagen".
    EXPECT_EQ((*models)[0].displayName, "gemini-x");
    EXPECT_EQ((*models)[0].version, "001");
    EXPECT_EQ((*models)[1].displayName, "PROPRIETARY");
    // supportedActions is an object, and its keys become the method names: {"deploy": {}} gives
    // "deploy".
    EXPECT_EQ((*models)[1].supportedMethods, std::vector<std::string>{"deploy"});
    const auto request = only();
    // The list is requested from the API root, not from below the project and location, although
    // the provider was created with both.
    EXPECT_EQ(request.header("X-Tolms-Original-URL"),
              "https://loc-a-aiplatform.googleapis.com/v1/publishers/google/models");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");

    // The credential check accepts an answer without any models; what matters is that the call
    // succeeds, as the 403 after it shows.
    server.answer("GET", "/relay", Answer::rawJson(200, "{}"));
    EXPECT_TRUE(provider->validateAPIKey({}).has_value());
    server.answer("GET", "/relay", Answer::text(403, "no"));
    EXPECT_EQ(provider->validateAPIKey({}).error().message(), "Authentication failed");
}

}  // namespace
}  // namespace tolms
