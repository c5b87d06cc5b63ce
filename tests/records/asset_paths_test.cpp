#include "records/asset_paths.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tamsel::records {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(LoopbackAssetPath, FindsTheRelativeSourceWithOrWithoutAKey) {
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"http://localhost:52428/" + kKey + "/assets/a%20b.png", "/assets/a%20b.png"},
        {"http://127.0.0.1:1/" + kKey + "/assets/a.png?v=2#x", "/assets/a.png"},
        // An address of a run before keys, or a collection's source made absolute elsewhere.
        {"http://localhost:52428/assets/a.png", "/assets/a.png"},
        // Only a key's shape counts as one; its digits may be written in either case.
        {"http://localhost:1/" + kKey.substr(1) + "/assets/a.png", std::nullopt},
        {"http://localhost:1/0123456789ABCDEF0123456789ABCDEF/assets/a.png", "/assets/a.png"},
        {"http://localhost:1/" + kKey + "x/assets/a.png", std::nullopt},
        {"http://localhost:1/" + kKey + "/" + kKey + "/assets/a.png", std::nullopt},
        {"http://localhost:1/" + kKey + "/other/a.png", std::nullopt},
        {"http://localhost:1/" + kKey, std::nullopt},
        {"http://localhost:1/secret/assets/a.png", std::nullopt},
        {"http://localhost.example.org/" + kKey + "/assets/a.png", std::nullopt},
        {"http://example.org/assets/a.png", std::nullopt},
        {"/assets/a.png", std::nullopt},
        // Every spelling of this machine's loopback host a browser reaches it by.
        {"HTTP://LOCALHOST:1/" + kKey + "/assets/a.png", "/assets/a.png"},
        {"https://localhost/assets/a.png", "/assets/a.png"},
        {"http://[::1]:1/" + kKey + "/assets/a.png", "/assets/a.png"},
        {"http://[0:0:0:0:0:0:0:1]/assets/a.png", "/assets/a.png"},
        {"http://[::ffff:127.0.0.1]:1/assets/a.png", "/assets/a.png"},
        {"http://127.1:1/assets/a.png", "/assets/a.png"},
        {"http://127.255.0.9/assets/a.png", "/assets/a.png"},
        {"http://0x7f.0.0.1:1/assets/a.png", "/assets/a.png"},
        {"http://0177.0.0.1:1/assets/a.png", "/assets/a.png"},
        {"http://2130706433:1/assets/a.png", "/assets/a.png"},
        {"http://user@localhost:1/assets/a.png", "/assets/a.png"},
        // The host is the one after the user part: these name other machines.
        {"http://localhost:5555@example.org/assets/a.png", std::nullopt},
        {"http://127.0.0.1@example.org/" + kKey + "/assets/a.png", std::nullopt},
        {"http://example.org\\@localhost/assets/a.png", std::nullopt},
        {"http://[::2]/assets/a.png", std::nullopt},
        {"http://128.0.0.1/assets/a.png", std::nullopt},
        {"http://0x80.0.0.1/assets/a.png", std::nullopt},
        {"http://localhost:port/assets/a.png", std::nullopt},
        // Only the web's schemes: a file URL names a path on this machine, not the server.
        {"file://localhost/assets/a.png", std::nullopt},
        {"ftp://localhost/assets/a.png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = loopbackAssetPath(c.url);
        EXPECT_EQ(path ? std::optional<std::string>(*path) : std::nullopt, c.path);
    }
}

TEST(ServedAssetAddresses, BuildWhatTheParserTakesApart) {
    const ServedAssetAddresses addresses("http://localhost", 52428, kKey);
    EXPECT_EQ(addresses.base(), "http://localhost:52428/" + kKey);
    const auto file = addresses.ofFile("my file #1/é?.png");
    EXPECT_EQ(file, "http://localhost:52428/" + kKey + "/assets/my%20file%20%231%2F%C3%A9%3F.png");
    EXPECT_EQ(loopbackAssetPath(file), "/assets/my%20file%20%231%2F%C3%A9%3F.png");
    EXPECT_EQ(addresses.ofRelative("/assets/a.png"), "http://localhost:52428/" + kKey + "/assets/a.png");
    EXPECT_EQ(loopbackAssetPath(addresses.ofRelative("/assets/a.png")), "/assets/a.png");
}

// What the application writes for a file is read back as that file, whatever its name holds.
TEST(AssetSource, EscapesTheNameAsOneSegmentAndReadsItBack) {
    const ServedAssetAddresses addresses("http://localhost", 52428, kKey);
    struct Case {
        std::string name;
        std::string source;
    };
    const Case cases[] = {
        {"a#b?c.png", "/assets/a%23b%3Fc.png"},
        {"50% off.png", "/assets/50%25%20off.png"},
        {"\xC3\xA9t\xC3\xA9.mp4", "/assets/%C3%A9t%C3%A9.mp4"},
        {"plain-name_1.png", "/assets/plain-name_1.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assetSource(c.name), c.source);
        EXPECT_EQ(assetFileName(assetSource(c.name)), c.name);
        EXPECT_EQ(assetFileName(addresses.ofFile(c.name)), c.name);
        EXPECT_EQ(canonicalAssetPath(c.source), c.source);
    }
}

TEST(AssetSource, CanonicalPathEscapesEverySegmentAlike) {
    struct Case {
        std::string path;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"/assets/a b.png", "/assets/a%20b.png"},
        {"/assets/processed/caf\xC3\xA9.png", "/assets/processed/caf%C3%A9.png"},
        {"/assets/%7Ea.png", "/assets/~a.png"},
        {"/assets/../a.png", std::nullopt},
        {"/assets/%2E%2E/a.png", std::nullopt},
        {"/assets/a%2Fb.png", std::nullopt},
        {"/assets/%FF.png", std::nullopt},
        {"/assets/", std::nullopt},
        {"/assets//a.png", std::nullopt},
        {"/other/a.png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(canonicalAssetPath(c.path), c.canonical);
    }
}

}  // namespace
}  // namespace tamsel::records
