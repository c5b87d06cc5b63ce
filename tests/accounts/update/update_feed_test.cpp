#include "accounts/update/update_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "accounts/update_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::accounts {
namespace {

using testing::itemJson;
using testing::ReleaseKey;

class UpdateFeedTest : public ::testing::Test {
protected:
    std::string payload(const std::string& items) { return R"({"items":[)" + items + "]}"; }
    std::string item(std::string_view version, std::string url = "https://downloads.example.com/t.tar.xz",
                     std::size_t length = 4) {
        return itemJson(version, url, length, key.fileSignature("data"));
    }

    ReleaseKey key;
    Ed25519PublicKey publicKey = *parsePublicKey(key.publicKeyText());
};

TEST_F(UpdateFeedTest, OnlyASignedFeedIsRead) {
    const std::string text = payload(item("0.2.0"));
    const auto feed = verifiedFeed(key.feed(text), publicKey);
    ASSERT_TRUE(feed.has_value()) << feed.error().message();
    ASSERT_EQ(feed->items.size(), 1u);
    EXPECT_EQ(feed->items[0].version, "0.2.0");
    EXPECT_EQ(feed->items[0].url.absoluteString(), "https://downloads.example.com/t.tar.xz");
    EXPECT_EQ(feed->items[0].length, 4);

    // Another payload under the old signature, or the payload signed by another key.
    nlohmann::json tampered = nlohmann::json::parse(key.feed(text));
    tampered["payload"] = payload(item("9.0.0"));
    EXPECT_EQ(verifiedFeed(tampered.dump(), publicKey).error().kind, UpdateError::Kind::invalidSignature);
    const ReleaseKey stranger;
    EXPECT_EQ(verifiedFeed(stranger.feed(text), publicKey).error().kind, UpdateError::Kind::invalidSignature);
    tampered["signature"] = "c2hvcnQ=";
    EXPECT_EQ(verifiedFeed(tampered.dump(), publicKey).error().kind, UpdateError::Kind::invalidSignature);
}

TEST_F(UpdateFeedTest, MalformedFeedsAreRefusedWhole) {
    for (const std::string& envelope : {std::string(""), std::string("[]"), std::string(R"({"payload":"{}"})"),
                                        std::string(R"({"signature":"x"})"), std::string("\xFF{")}) {
        EXPECT_EQ(verifiedFeed(envelope, publicKey).error().kind, UpdateError::Kind::invalidFeed) << envelope;
    }
    const std::string payloads[] = {
        "not json",
        "{}",
        R"({"items":{}})",
        payload(item("1.x")),
        payload(item("1.2.3.4.5")),
        payload(item("1234567890.0")),
        payload(item("")),
        payload(item("0.2.0", "ftp://downloads.example.com/t")),
        payload(item("0.2.0", "file:///etc/passwd")),
        payload(item("0.2.0", "https://downloads.example.com/t", 0)),
        payload(item("0.2.0") + "," + itemJson("0.3.0", "https://a.example/t", 4, "c2hvcnQ=")),
        payload(R"({"version":"0.2.0","url":"https://a.example/t","length":1e300,"signature":"x"})"),
        payload(std::string(10000, '[') + std::string(10000, ']')),
    };
    for (const std::string& text : payloads) {
        EXPECT_EQ(verifiedFeed(key.feed(text), publicKey).error().kind, UpdateError::Kind::invalidFeed) << text;
    }
    EXPECT_EQ(parsePublicKey("c2hvcnQ="), std::nullopt);
}

// The detail names the first thing wrong: in the envelope, then in the payload, item by item in
// order, each item's members before its values.
TEST_F(UpdateFeedTest, ARefusedFeedSaysWhatIsWrong) {
    const std::string sound = item("0.2.0");
    struct Case {
        std::string envelope;
        std::string detail;
    };
    const Case cases[] = {
        {"[]", "Expected object at the top level, found array"},
        {R"({"payload":"{}"})", "Missing value at \"signature\""},
        {R"({"signature":"x","payload":null})", "Missing value at \"payload\""},
        {R"({"payload":1,"signature":"x"})", "Expected string at \"payload\", found number"},
        {key.feed("{}"), "Missing value at \"items\""},
        {key.feed(R"({"items":{}})"), "Expected array at \"items\", found object"},
        {key.feed(payload(R"({"version":"0.2.0","length":4,"signature":"x"})")), "Missing value at \"items[0].url\""},
        {key.feed(payload(sound + R"(,{"version":"0.3.0","url":"https://a.example/t","length":"4","signature":"x"})")),
         "Expected integer at \"items[1].length\", found string"},
        {key.feed(payload(item("1.x") + R"(,{"version":"0.3.0"})")),
         "Invalid value at \"items[0]\": version \"1.x\" is not a version"},
        {key.feed(payload(item("0.2.0", "ftp://downloads.example.com/t"))),
         "Invalid value at \"items[0]\": url is not an http(s) URL"},
        {key.feed(payload(sound + "," + item("0.3.0", "https://a.example/t", 0))),
         "Invalid value at \"items[1]\": length is not a positive size"},
        {key.feed(payload(itemJson("0.2.0", "https://a.example/t", 4, "c2hvcnQ="))),
         "Invalid value at \"items[0]\": signature is not a base64 Ed25519 signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.envelope);
        const auto feed = verifiedFeed(c.envelope, publicKey);
        ASSERT_FALSE(feed);
        EXPECT_EQ(feed.error(), (UpdateError{UpdateError::Kind::invalidFeed, c.detail}));
    }
}

TEST_F(UpdateFeedTest, TheNewestVersionAboveTheRunningOneIsChosen) {
    const std::pair<std::string_view, std::optional<std::vector<std::uint32_t>>> versions[] = {
        {"1", std::vector<std::uint32_t>{1}},
        {"0.10.2", std::vector<std::uint32_t>{0, 10, 2}},
        {"1.2.3.4", std::vector<std::uint32_t>{1, 2, 3, 4}},
        {"999999999.0", std::vector<std::uint32_t>{999999999, 0}},
        {"1..2", std::nullopt},
        {".1", std::nullopt},
        {"1.", std::nullopt},
        {"v1.0", std::nullopt},
        {"1.0-beta", std::nullopt},
    };
    for (const auto& [text, expected] : versions) EXPECT_EQ(parseVersion(text), expected) << text;

    const auto feed =
        verifiedFeed(key.feed(payload(item("0.9.0") + "," + item("0.10.0") + "," + item("0.1.0"))), publicKey);
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(newestItemAfter(*feed, "0.1.0")->version, "0.10.0");
    EXPECT_FALSE(newestItemAfter(*feed, "0.10").has_value());
    EXPECT_FALSE(newestItemAfter(*feed, "1.0.0").has_value());
}

TEST_F(UpdateFeedTest, AFileMustCarryItsOwnSignature) {
    const tamsel::testing::TempDir temp;
    const auto file = temp.writeFile("update", "release bytes");
    Ed25519Signature signature{};
    const auto decoded = platform::base64Decode(key.fileSignature("release bytes"));
    std::transform(decoded->begin(), decoded->end(), signature.begin(), [](std::byte b) { return std::uint8_t(b); });
    EXPECT_TRUE(fileSignatureVerifies(file, signature, publicKey));
    temp.writeFile("update", "release bytez");
    EXPECT_FALSE(fileSignatureVerifies(file, signature, publicKey));
    EXPECT_FALSE(fileSignatureVerifies(temp / "missing", signature, publicKey));
}

}  // namespace
}  // namespace tamsel::accounts
