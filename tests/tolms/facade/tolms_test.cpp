#include "tolms/facade/tolms.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/fake_http_server.hpp"
#include "tolms/core/http.hpp"
#include "tolms/pipeline/pipeline_fixtures.hpp"
#include "tolms/providers/proxy_transport.hpp"
#include "tolms/run/adapter_operations.hpp"

namespace tolms {
namespace {

using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;

URL url(std::string_view text) {
    return *URL::parse(text);
}

std::optional<std::string> sourceKey() {
    return "from-source";
}

struct FactoryCase {
    const char* name;
    std::function<ProviderConfiguration()> build;
    std::optional<std::string> apiKey;
    bool keySource;
    std::optional<std::string> baseURL;
    double timeout;
};
void PrintTo(const FactoryCase& c, std::ostream* out) {
    *out << c.name;
}

const FactoryCase kFactories[] = {
    {"geminiKey", [] { return Tolms::gemini("g-key").configuration(); }, "g-key", false, std::nullopt, 300},
    {"geminiKeyBase", [] { return Tolms::gemini("g-key", url("https://gw.example.com/g")).configuration(); }, "g-key",
     false, "https://gw.example.com/g", 300},
    {"geminiSource", [] { return Tolms::gemini(sourceKey, url("https://gw.example.com/g")).configuration(); },
     std::nullopt, true, "https://gw.example.com/g", 300},
    {"geminiNoKey", [] { return Tolms::gemini(std::nullopt).configuration(); }, std::nullopt, false, std::nullopt, 300},
    {"wavespeedKey", [] { return Tolms::wavespeed("w-key").configuration(); }, "w-key", false, std::nullopt, 300},
    {"wavespeedSource", [] { return Tolms::wavespeed(sourceKey).configuration(); }, std::nullopt, true, std::nullopt,
     300},
    {"openaiKey", [] { return Tolms::openai("o-key").configuration(); }, "o-key", false, std::nullopt, 600},
    {"openaiKeyBase", [] { return Tolms::openai("o-key", url("https://gw.example.com/v1")).configuration(); }, "o-key",
     false, "https://gw.example.com/v1", 600},
    {"openaiSource", [] { return Tolms::openai(sourceKey).configuration(); }, std::nullopt, true, std::nullopt, 600},
    {"runwayKey", [] { return Tolms::runway("r-key").configuration(); }, "r-key", false, std::nullopt, 600},
    {"runwaySource", [] { return Tolms::runway(sourceKey).configuration(); }, std::nullopt, true, std::nullopt, 600},
    {"freepikKey", [] { return Tolms::freepik("f-key").configuration(); }, "f-key", false, std::nullopt, 300},
    {"freepikSource", [] { return Tolms::freepik(sourceKey).configuration(); }, std::nullopt, true, std::nullopt, 300},
};

class TolmsFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(TolmsFactoryTest, ConfigurationValues) {
    const FactoryCase& c = GetParam();
    const ProviderConfiguration configuration = c.build();
    EXPECT_EQ(configuration.apiKey, c.apiKey);
    EXPECT_EQ(static_cast<bool>(configuration.apiKeyProvider), c.keySource);
    if (c.keySource) {
        EXPECT_EQ(configuration.resolvedAPIKey(), "from-source");
    }
    EXPECT_EQ(configuration.baseURL ? std::optional(configuration.baseURL->absoluteString()) : std::nullopt, c.baseURL);
    EXPECT_EQ(configuration.defaultTimeout, c.timeout);
    EXPECT_EQ(configuration.defaultMaxRetries, 3);
}

INSTANTIATE_TEST_SUITE_P(All, TolmsFactoryTest, ::testing::ValuesIn(kFactories),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolmsVertexFactoryTest, ConfigurationValuesAndRefusal) {
    const auto withToken = Tolms::vertex("proj-a", "loc-a", std::optional<std::string>("tok"), "gs://bucket/in");
    ASSERT_TRUE(withToken.has_value());
    const VertexAIConfiguration& configuration = withToken->configuration();
    EXPECT_EQ(configuration.projectId, "proj-a");
    EXPECT_EQ(configuration.location, "loc-a");
    EXPECT_EQ(configuration.accessToken, "tok");
    EXPECT_FALSE(configuration.accessTokenProvider);
    EXPECT_EQ(configuration.storageUri, "gs://bucket/in");
    EXPECT_EQ(configuration.defaultTimeout, 300.0);
    EXPECT_EQ(configuration.defaultMaxRetries, 3);

    const auto withSource = Tolms::vertex("proj-a", "loc-a", [] { return std::optional<std::string>("fresh"); });
    ASSERT_TRUE(withSource.has_value());
    EXPECT_EQ(withSource->configuration().accessToken, std::nullopt);
    EXPECT_EQ(withSource->configuration().resolvedAccessToken(), "fresh");
    EXPECT_EQ(withSource->configuration().storageUri, std::nullopt);

    const auto refused = Tolms::vertex("proj-a", "no such/region", std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Invalid location 'no such/region' - cannot construct API URL");
}

// Every test that switches the process-wide transport puts the direct one back.
class TolmsTransportTest : public ::testing::Test {
protected:
    void TearDown() override { Tolms::useDirectConnection(); }

    static const ProxyTransport* installedProxy() {
        const auto* proxy = dynamic_cast<const ProxyTransport*>(HTTP::transport().get());
        return proxy;
    }

    FakeHttpServer server;
};

TEST_F(TolmsTransportTest, SwitchesReplaceTheSlot) {
    ASSERT_NE(dynamic_cast<const DefaultTransport*>(HTTP::transport().get()), nullptr);

    Tolms::useProxy(url("https://proxy-one.example.com/"), "tok-1");
    const ProxyTransport* first = installedProxy();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->proxyURL().absoluteString(), "https://proxy-one.example.com/");
    EXPECT_EQ(first->token(), "tok-1");
    EXPECT_NE(dynamic_cast<const DefaultTransport*>(first->upstream().get()), nullptr);

    // A second switch replaces the first: no proxy behind a proxy.
    Tolms::useProxy(url("https://proxy-two.example.com/"), std::nullopt);
    const ProxyTransport* second = installedProxy();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->proxyURL().absoluteString(), "https://proxy-two.example.com/");
    EXPECT_EQ(second->token(), std::nullopt);
    EXPECT_NE(dynamic_cast<const DefaultTransport*>(second->upstream().get()), nullptr);

    const auto proxied = HTTP::transport();
    Tolms::useDirectConnection();
    EXPECT_EQ(installedProxy(), nullptr);
    EXPECT_NE(dynamic_cast<const DefaultTransport*>(HTTP::transport().get()), nullptr);
    EXPECT_NE(HTTP::transport(), proxied);
}

TEST_F(TolmsTransportTest, RunwayFactoriesSendTheirAPIVersion) {
    server.answer("GET", "/relay", Answer::json(200, {{"tier", nlohmann::json::object()}, {"creditBalance", 5}}));
    Tolms::useProxy(url(server.baseUrl() + "/relay"), "tok-1");
    ASSERT_TRUE(Tolms::runway("r-key").validateAPIKey({}).has_value());
    ASSERT_TRUE(Tolms::runway(sourceKey).validateAPIKey({}).has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("X-Runway-Version"), "2024-11-06");
        EXPECT_EQ(request.header("X-Tolms-Original-URL"), "https://api.dev.runwayml.com/v1/organization");
    }
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer r-key");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer from-source");
}

TEST_F(TolmsTransportTest, ProxyIdentificationFollowsTheSwitch) {
    testing::PlainModel model;
    model.modelId = "gpt-image-1";
    const OpenAIProvider provider = Tolms::openai("o-key");
    const URLRequest request = HTTP::forURL(url("https://api.openai.com/v1/images/generations"));

    EXPECT_EQ(withProxyAuth(provider, model)(request), request);

    Tolms::useProxy(url("https://proxy.example.com/"), "tok-1");
    const URLRequest identified = withProxyAuth(provider, model)(request);
    EXPECT_EQ(identified.headers.value("X-Tolms-Provider"), "openai");
    EXPECT_EQ(identified.headers.value("X-Tolms-Model"), "gpt-image-1");
    EXPECT_EQ(identified.headers.value("X-Tolms-Proxy-Token"), "tok-1");

    Tolms::useProxy(url("https://proxy.example.com/"), std::nullopt);
    EXPECT_FALSE(withProxyAuth(provider, model)(request).headers.contains("X-Tolms-Proxy-Token"));

    Tolms::useDirectConnection();
    EXPECT_EQ(withProxyAuth(provider, model)(request), request);
}

TEST_F(TolmsTransportTest, ProvidersTrafficGoesThroughTheProxyAfterTheSwitch) {
    server.answer("GET", "/relay", Answer::json(200, {{"data", {{"balance", 7}}}}));
    Tolms::useProxy(url(server.baseUrl() + "/relay"), "tok-1");
    const auto account = Tolms::wavespeed("w-key").getAccountInfo({});
    ASSERT_TRUE(account.has_value()) << account.error().message();
    EXPECT_EQ(account->creditBalance, 7.0);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().header("X-Tolms-Original-URL"), "https://api.wavespeed.ai/api/v3/balance");
    EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer w-key");

    // Back on the direct connection the provider's own host is asked, not the proxy: pointed at
    // the fake server by its configured base, the request arrives under that path.
    Tolms::useDirectConnection();
    server.clearRequests();
    server.answer("GET", "/api/v3/balance", Answer::json(200, {{"data", {{"balance", 8}}}}));
    const WavespeedProvider direct(ProviderConfiguration{"w-key", nullptr, url(server.baseUrl() + "/api/v3"), 300, 3});
    EXPECT_EQ(direct.getAccountInfo({})->creditBalance, 8.0);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().header("X-Tolms-Original-URL"), std::nullopt);
}

}  // namespace
}  // namespace tolms
