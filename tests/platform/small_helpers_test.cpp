#include "platform/small_helpers.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/unicode.hpp"
#include "support/temp_dir.hpp"

using namespace tamsel::platform;
using tamsel::testing::TempDir;
namespace fs = std::filesystem;

TEST(CacheKey, HashesTheJoinedParts) {
    EXPECT_EQ(makeCacheKey("video-ref", 1, {"a", "b"}),
              "6b4108e51b19d8b326cceed5e1c0c33a368614a6640702c8d1f7a171338af20a");
    EXPECT_EQ(makeCacheKey("video-ref", 1), "fe5ef7d497c7aebf877a7dcfc7012d289a883befeddc38da7bee151871bd24b7");
    // An empty part still adds its separator.
    EXPECT_EQ(makeCacheKey("video-ref", 1, {""}), "f9ebbdd905315bb73437274d90bd388157072d35baff0451d2c71551e60d14b5");
}

TEST(JavaScriptEscaped, EscapesForASingleQuotedLiteral) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    for (const Case& c :
         {Case{"plain", "plain"}, Case{"a\\nb", "a\\\\nb"}, Case{"\r\n", "\\r\\n"}, Case{"it's", "it\\'s"},
          Case{"\"quoted\"", "\"quoted\""}, Case{"a\tb", "a\\tb"}, Case{"\\'", "\\\\\\'"},
          Case{"x\xC2\x85y", "x\\u0085y"}, Case{"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
          Case{"\x01\x7F", "\x01\x7F"}, Case{"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(javaScriptEscaped(c.text), c.escaped);
    }
}

TEST(NonBlank, FallsBackOnlyForBlankText) {
    EXPECT_EQ(nonBlank("   \n", "fallback"), "fallback");
    EXPECT_EQ(nonBlank("", "fallback"), "fallback");
    EXPECT_EQ(nonBlank("\t\r\n\xC2\xA0\xE2\x80\xA8", "fallback"), "fallback");
    EXPECT_EQ(nonBlank(" a ", "fallback"), " a ");
    // Ill-formed UTF-8 is never white space, not even when its bits spell a space (an overlong
    // " ", a lead byte whose continuation is a space, a lone continuation byte).
    for (const std::string text : {"\xC0\xA0", "\xC2\x20", "\xA0", " \xE2\x80", "\xED\xA0\x80"}) {
        EXPECT_EQ(nonBlank(text, "fallback"), text) << testing::PrintToString(text);
        EXPECT_FALSE(trimmedWhitespace(text).empty()) << testing::PrintToString(text);
    }
}

TEST(DebugText, RendersTheRequestAsHttpText) {
    struct Case {
        const char* name;
        HttpRequestSummary request;
        std::string text;
    };
    const Case cases[] = {
        {"bare get",
         {"GET", "https://api.example/v1/x", {}, std::nullopt},
         "GET https://api.example/v1/x HTTP/1.1\n\n"},
        {"defaults", {std::nullopt, std::nullopt, {}, std::nullopt}, "POST  HTTP/1.1\n\n"},
        {"json body",
         {"POST", "https://api.example/v1/x", {{"X-B", "2"}, {"Content-Type", "application/json"}}, "{\"a\":1}"},
         "POST https://api.example/v1/x HTTP/1.1\nX-B: 2\nContent-Type: application/json\n\n{\"a\":1}"},
        {"content type looked up without case",
         {"POST", "u", {{"content-TYPE", "application/json"}}, "{}"},
         "POST u HTTP/1.1\ncontent-TYPE: application/json\n\n{}"},
        {"charset parameter",
         {"POST", "u", {{"Content-Type", "application/json; charset=utf-8"}}, "{}"},
         "POST u HTTP/1.1\nContent-Type: application/json; charset=utf-8\n\n"
         "[Request body was not JSON, so it was not included]"},
        {"no content type",
         {"POST", "u", {}, "abc"},
         "POST u HTTP/1.1\n\n[Request body was not JSON, so it was not included]"},
        {"not utf-8",
         {"POST", "u", {{"Content-Type", "application/json"}}, "\xFF\xFE"},
         "POST u HTTP/1.1\nContent-Type: application/json\n\n[Could not produce UTF-8 representation of body]"},
        {"secrets",
         {"POST",
          "u",
          {{"Authorization", "Bearer sk-secret"},
           {"x-goog-api-key", "AIza-secret"},
           {"AUTHORIZATION", "Bearer coupon"},
           {"X-Other", "visible"}},
          std::nullopt},
         "POST u HTTP/1.1\nAuthorization: <redacted>\nx-goog-api-key: <redacted>\nAUTHORIZATION: <redacted>\n"
         "X-Other: visible\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(debugText(c.request), c.text);
    }
}

TEST(FileHelpers, CreateAndRemoveTolerateWhatIsThere) {
    TempDir folder;
    ASSERT_TRUE(createDirectoryIfNeeded(folder / "a" / "b").has_value());
    ASSERT_TRUE(createDirectoryIfNeeded(folder / "a" / "b").has_value());
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
    folder.writeFile("file", "x");
    EXPECT_FALSE(createDirectoryIfNeeded(folder / "file" / "sub").has_value());

    folder.writeFile("a/b/c.txt", "x");
    ASSERT_TRUE(removeItemIfExists(folder / "a").has_value());
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_TRUE(removeItemIfExists(folder / "a").has_value());
}

TEST(FileHelpers, CopyCreatesTheFolderAndNeverReplaces) {
    TempDir folder;
    const fs::path source = folder.writeFile("source.txt", "new");
    const auto copied = copyItemCreatingParentFolder(source, folder / "x" / "y" / "copy.txt");
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(*copied);
    EXPECT_EQ(folder.readFile("x/y/copy.txt"), "new");

    folder.writeFile("existing.txt", "old");
    const auto refused = copyItemCreatingParentFolder(source, folder / "existing.txt");
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(*refused);
    EXPECT_EQ(folder.readFile("existing.txt"), "old");
    EXPECT_EQ(folder.readFile("source.txt"), "new");

    EXPECT_FALSE(copyItemCreatingParentFolder(folder / "missing", folder / "z.txt").has_value());
}
