/*
 * Checks a transport that redirects an HTTP request to one proxy address and carries the original
 * URL and host in two header fields. The first tests call rewrite directly and compare the result
 * with the request put in, so nothing is sent. The fixture at the end installs the transport in
 * the shared slot behind HTTP, so that send and download pass through it to a local server playing
 * the proxy. That slot outlasts a single test, so the fixture fills it before each one and puts a
 * plain transport back afterwards.
 */
#include "tolms/providers/proxy_transport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/core/http.hpp"

namespace tolms {
namespace {

using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;

// The parse result is dereferenced unchecked, so text must be a valid URL.
URL url(std::string_view text) {
    return *URL::parse(text);
}

// A token is configured unless the caller passes another value, so the checks that no token field
// appears show that rewrite leaves a present token out, not that there was none to add.
ProxyTransport proxyTo(std::string_view proxy, std::optional<std::string> token = "tok-1") {
    return ProxyTransport(url(proxy), std::move(token), std::make_shared<DefaultTransport>());
}

TEST(ProxyTransportTest, RewriteSendsEverythingToTheProxyAndNamesTheOriginal) {
    struct Case {
        std::string original;
        std::string proxy;
        std::string originalHost;
    };
    const Case cases[] = {
        // Query and fragment travel only in the header.
        {"https://api.openai.com/v1/models?limit=2&after=x#top", "https://proxy.example.com/relay", "api.openai.com"},
        // The port stays out of the host field.
        {"https://api.example.com:8443/v1/tasks/abc", "https://proxy.example.com/relay", "api.example.com"},
        // A proxy URL with a path and a query of its own is used whole.
        {"http://api.example.com/v1", "https://proxy.example.com/p/q?tenant=7", "api.example.com"},
    };
    for (const Case& c : cases) {
        URLRequest request = HTTP::forURL(url(c.original));
        request.httpMethod = "POST";
        request.setBody("{\"prompt\":\"cat\"}");
        request.timeoutInterval = 12.5;
        request.headers.set("Authorization", "Bearer sk-user");
        request.headers.set(ProxyHeader::provider, "openai");

        const URLRequest sent = proxyTo(c.proxy).rewrite(request);
        EXPECT_EQ(sent.url->absoluteString(), c.proxy);
        EXPECT_EQ(sent.headers.value(ProxyHeader::originalURL), c.original);
        EXPECT_EQ(sent.headers.value(ProxyHeader::originalHost), c.originalHost);
        // Everything the adapter built goes on unchanged, the proxy token is not added here.
        EXPECT_EQ(sent.method(), "POST");
        EXPECT_EQ(*sent.body, *request.body);
        EXPECT_EQ(sent.timeoutInterval, 12.5);
        EXPECT_EQ(sent.headers.value("Authorization"), "Bearer sk-user");
        EXPECT_EQ(sent.headers.value(ProxyHeader::provider), "openai");
        EXPECT_FALSE(sent.headers.contains(ProxyHeader::authToken));
    }
}

TEST(ProxyTransportTest, RewriteReplacesEarlierOriginalFieldsAndCopesWithoutURL) {
    URLRequest forged = HTTP::forURL(url("https://api.example.com/real"));
    forged.headers.set("x-tolms-original-url", "https://elsewhere.example.com/");
    forged.headers.set("X-Tolms-Original-Host", "elsewhere.example.com");
    const URLRequest sent = proxyTo("https://proxy.example.com/").rewrite(forged);
    // Two entries mean the forged pair was replaced. Appending would give four, and matching names
    // by exact case would leave a stale field wherever the spelling differs, as with the
    // lower-case one above.
    EXPECT_EQ(sent.headers.entries().size(), 2u);
    EXPECT_EQ(sent.headers.value(ProxyHeader::originalURL), "https://api.example.com/real");
    EXPECT_EQ(sent.headers.value(ProxyHeader::originalHost), "api.example.com");

    // Without a URL there is no original to name, so the request still gets the proxy's address
    // but neither field, not even an empty one.
    const URLRequest withoutURL = proxyTo("https://proxy.example.com/").rewrite(URLRequest{});
    EXPECT_EQ(withoutURL.url->absoluteString(), "https://proxy.example.com/");
    EXPECT_TRUE(withoutURL.headers.empty());
}

TEST(ProxyTransportTest, KeepsItsFieldsForReaders) {
    const auto upstream = std::make_shared<DefaultTransport>();
    const ProxyTransport proxy(url("https://proxy.example.com/"), std::nullopt, upstream);
    EXPECT_EQ(proxy.proxyURL().absoluteString(), "https://proxy.example.com/");
    EXPECT_EQ(proxy.token(), std::nullopt);
    // Compares pointers, so the transport must hold the very upstream it was given and not an
    // equal one.
    EXPECT_EQ(proxy.upstream(), upstream);
    // Told behind the slot's interface, as code that identifies itself to the proxy asks for it.
    const std::shared_ptr<HTTPTransport> slot = std::make_shared<ProxyTransport>(proxyTo("https://p.example/"));
    ASSERT_TRUE(slot->proxyIdentity().has_value());
    EXPECT_EQ(slot->proxyIdentity()->token, "tok-1");
    // A proxy without a token still has an identity, whose token is empty, while a plain transport
    // has no identity. Callers can thus tell the two situations apart.
    EXPECT_EQ(proxy.proxyIdentity()->token, std::nullopt);
    EXPECT_FALSE(DefaultTransport().proxyIdentity().has_value());
}

// The fake server plays the proxy; the provider's host is never contacted.
class ProxyOverTheWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        HTTP::setTransport(std::make_shared<ProxyTransport>(proxyTo(server.baseUrl() + "/relay?tenant=7")));
    }
    // Without this reset, later tests in the same process would go on sending to a server that is
    // destroyed with the fixture.
    void TearDown() override { HTTP::setTransport(std::make_shared<DefaultTransport>()); }

    FakeHttpServer server;
};

TEST_F(ProxyOverTheWireTest, DataExchangeGoesThroughTheProxy) {
    server.answer("POST", "/relay", Answer::json(200, {{"id", "task-9"}}));
    URLRequest request = HTTP::compose(HTTP::method("POST"), HTTP::header("Authorization", "Bearer sk-user"),
                                       HTTP::body("{}"))(HTTP::forURL(url("https://api.openai.com/v1/videos?x=1")));
    const auto reply = HTTP::send(request);
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ(nlohmann::json::parse(*reply), nlohmann::json({{"id", "task-9"}}));

    ASSERT_EQ(server.requestCount(), 1u);
    const auto recorded = server.requests().front();
    EXPECT_EQ(recorded.method, "POST");
    // The proxy's own query arrives as it was configured; the original's x=1 is not merged into
    // it.
    EXPECT_EQ(recorded.target, "/relay?tenant=7");
    // The literal names pin what goes over the wire: the first rewrite test reads the fields
    // through the ProxyHeader constants and would not notice a renamed one.
    EXPECT_EQ(recorded.header("X-Tolms-Original-URL"), "https://api.openai.com/v1/videos?x=1");
    EXPECT_EQ(recorded.header("X-Tolms-Original-Host"), "api.openai.com");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer sk-user");
    EXPECT_EQ(recorded.header("X-Tolms-Proxy-Token"), std::nullopt);
    EXPECT_EQ(recorded.body, "{}");
}

TEST_F(ProxyOverTheWireTest, ProxyAnswersReachTheHTTPLayerUnchanged) {
    server.answer("GET", "/relay", Answer::text(401, "no coupon"));
    const auto reply = HTTP::send(HTTP::forURL(url("https://api.dev.runwayml.com/v1/organization")));
    ASSERT_FALSE(reply.has_value());
    // The transport hands the 401 up as an ordinary reply, and the HTTP layer turns it into the
    // same error a refusal by the provider itself would give.
    EXPECT_EQ(reply.error(), HTTPError::authenticationFailed(401));
}

TEST_F(ProxyOverTheWireTest, DownloadIsRewrittenTheSameWay) {
    server.answer("GET", "/relay", Answer::text(200, "video bytes", "video/mp4"));
    TempDir folder;
    const auto destination = folder.path() / "out.mp4";
    const auto saved = HTTP::download(HTTP::forURL(url("https://cdn.example.com/v/1.mp4")), destination);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    std::ifstream file(destination, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "video bytes");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().header("X-Tolms-Original-URL"), "https://cdn.example.com/v/1.mp4");
    EXPECT_EQ(server.requests().front().header("X-Tolms-Original-Host"), "cdn.example.com");
}

}  // namespace
}  // namespace tolms
