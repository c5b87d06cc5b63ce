#include "platform/data_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tamsel::platform::DataURLComponents;

TEST(DataUrl, SplitsRecognisedUrls) {
    struct Case {
        std::string text;
        DataURLComponents expected;
    };
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", {"image/png", "iVBORw0KGgo=", "png"}},
        {"data:image/jpeg;base64,/9j/", {"image/jpeg", "/9j/", "jpg"}},
        {"data:IMAGE/JPEG;base64,/9j/", {"IMAGE/JPEG", "/9j/", "jpg"}},  // kept as written
        {"data:video/quicktime;base64,AAAA", {"video/quicktime", "AAAA", "mov"}},
        {"data:,abc", {"application/octet-stream", "abc", "bin"}},
        {"data:;;;,abc", {"application/octet-stream", "abc", "bin"}},
        {"data:image/png;base64,", {"image/png", "", "png"}},
        {"data:text/plain,a,b,,c", {"text/plain", "a,b,,c", "txt"}},
        {"data:;base64,QQ==", {"base64", "QQ==", "bin"}},
        {"data:application/x-made-up;base64,QQ==", {"application/x-made-up", "QQ==", "bin"}},
        {"data: image/png;base64,QQ==", {" image/png", "QQ==", "bin"}},  // no trimming
        {"data:image/png;base64,data:image/gif;base64,R0lG", {"image/gif", "R0lG", "gif"}},
        // Unwrapped once only: the third prefix stays in the payload.
        {"data:a/b,data:image/gif;base64,data:image/png;base64,X", {"image/gif", "data:image/png;base64,X", "gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DataURLComponents::parse(c.text), std::optional(c.expected));
    }
}

TEST(DataUrl, RefusesTextThatIsNoDataUrl) {
    for (const char* text : {"", "data:", "data:image/png;base64", "DATA:image/png;base64,AAAA", "Data:image/png,AAAA",
                             "image/png;base64,AAAA", " data:image/png,AAAA", "https://example.org/a.png"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DataURLComponents::parse(text), std::nullopt);
    }
}

TEST(DataUrl, BuildsTheOneFormAndReadsBackWhatItBuilt) {
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    const std::string url = tamsel::platform::makeDataURL("image/png", bytes);
    EXPECT_EQ(url, "data:image/png;base64,iVBORw0KGgoA/w==");
    const auto parsed = DataURLComponents::parse(url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->mimeType, "image/png");
    EXPECT_EQ(parsed->base64Payload, "iVBORw0KGgoA/w==");
    EXPECT_EQ(tamsel::platform::makeDataURL("text/plain", std::string_view()), "data:text/plain;base64,");
}

TEST(DataUrl, LastPieceIsThePayloadOfAnyDataUrl) {
    using tamsel::platform::lastDataURLPiece;
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"data:image/png;base64,QUJD", "QUJD"},
        {"data:image/png;base64,QUJD,", "QUJD"},
        {"data:a/b,data:image/png;base64,QUJD", "QUJD"},
        {"data:,,", "data:"},
        {"data:image/png;base64", "data:image/png;base64"},
        {"https://example.org/a,b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, piece] : cases) {
        EXPECT_EQ(lastDataURLPiece(text), piece) << text;
    }
}
