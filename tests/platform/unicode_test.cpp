#include "platform/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::platform {
namespace {

TEST(GraphemeCountTest, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xcc\x81", 1},  // e + COMBINING ACUTE ACCENT
        {"\xc3\xa9", 1},   // precomposed é
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d"
         "\xf0\x9f\x91\xa6",
         1},                                                                      // family: man, woman, girl, boy (ZWJ)
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 1},                                  // flag DE
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 2},  // DE FR
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 1},                                  // thumbs up, medium skin tone
        {"1\xef\xb8\x8f\xe2\x83\xa3", 1},                                         // keycap one
        {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", 1},                              // Hangul L V T jamo
        {"\r\n", 1},
        {"a\r\nb", 3},
        {"\n\r", 2},
        {"a\r\nb\xc3\xa9", 4},  // CR LF on the non-ASCII path too
        {std::string(100000, 'x'), 100000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    }
}

TEST(GraphemeCountTest, InvalidUtf8CountsEachBadSequenceOnce) {
    EXPECT_EQ(graphemeCount("a\xff"
                            "b"),
              3u);
    EXPECT_EQ(graphemeCount("a\xe2\x82"), 2u);  // truncated sequence: one replacement
    EXPECT_EQ(graphemeCount("\xc0\xaf"), 2u);   // overlong: neither byte can start a sequence
}

TEST(LowercasedTest, AppliesFullMappingsWithoutLocaleOrContext) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    const Case cases[] = {
        {"", ""},
        {"GPT-Image-1 !?", "gpt-image-1 !?"},
        {"\xc3\x80\xc3\x89\xc3\x8e", "\xc3\xa0\xc3\xa9\xc3\xae"},  // ÀÉÎ
        {"\xc4\xb0", "i\xcc\x87"},                                 // İ → i + COMBINING DOT ABOVE
        {"I", "i"},                                                // not Turkish dotless ı
        {"\xe1\xba\x9e", "\xc3\x9f"},                              // ẞ → ß
        {"Stra\xc3\x9f"
         "e",
         "stra\xc3\x9f"
         "e"},                                                                     // ß stays
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x83"},  // ΟΔΟΣ → οδοσ
        {"\xe2\x84\xaa", "k"},                                                     // KELVIN SIGN
        {"\xc7\x84", "\xc7\x86"},                                                  // Ǆ → ǆ
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                                  // DESERET CAPITAL LONG I
        {"A\xff"
         "B",
         "a\xef\xbf\xbd"
         "b"},  // invalid byte → U+FFFD
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowercased(c.text), c.lowered) << c.text;
    }
}

TEST(IsValidUtf8Test, AcceptsOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {std::string("a\0b", 3), true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xef\xbf\xbf", true},      // U+FFFF, a noncharacter but well-formed
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xff", false},
        {"\x80", false},      // lone continuation byte
        {"\xc0\xaf", false},  // overlong "/"
        {"\xe0\x80\xaf", false},
        {"\xed\xa0\x80", false},          // surrogate U+D800
        {"\xf4\x90\x80\x80", false},      // past U+10FFFF
        {"\xe2\x82", false},              // truncated
        {"\xf8\x88\x80\x80\x80", false},  // five-byte form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

}  // namespace
}  // namespace tamsel::platform

namespace tamsel::platform {
namespace {

TEST(TrimmedWhitespaceTest, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"  \t\n\r\v\f ", ""},
        {"  word  ", "word"},
        {"\u00a0\u2003a b\u3000\u2028\u2029\u0085", "a b"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
        {"inner  \n  kept", "inner  \n  kept"},
        {"\xff  x \xff", "\xff  x \xff"},
        {" \xe2\x80", "\xe2\x80"},  // a truncated sequence stays
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trimmedWhitespace(text), trimmed) << text;
    }
}

}  // namespace
}  // namespace tamsel::platform

namespace tamsel::platform {
namespace {

TEST(LeadingCodePointsTest, EndsOnAWholeCodePoint) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view beginning;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"a€😀b", 2, "a€"},
        {"a€😀b", 3, "a€😀"},
        {"e\u0301x", 1, "e"},  // a combining mark is a code point of its own
        {"a\xff\xe2\x82z", 2, "a\xff"},
        {"a\xff\xe2\x82z", 3, "a\xff\xe2\x82"},  // a truncated sequence is one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leadingCodePoints(c.text, c.count), c.beginning) << c.text << " " << c.count;
    }
}

TEST(WithoutControlOrFormatCharactersTest, DropsWhatAOneLineFieldCannotShow) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"PASS-1234", "PASS-1234"},
        {"PASS\r\n-1234\t", "PASS-1234"},
        {std::string_view("A\0B\x7f", 4), "AB"},
        {"\u202eCODE\u202c\u2066x\u2069", "CODEx"},  // bidirectional overrides and isolates
        {"\ufeffco\u200bde\u200d\u00ad", "code"},    // byte-order mark, zero-width and soft hyphen
        {"\u0085a\u009fb", "ab"},                    // C1 controls
        {"caf\u00e9 \u00a0\u3000\u65e5", "caf\u00e9 \u00a0\u3000\u65e5"},  // letters and spaces stay
        {"\xff\r\xe2\x80", "\xff\xe2\x80"},                                // ill-formed bytes stay
    };
    for (const auto& [text, cleaned] : cases) {
        EXPECT_EQ(withoutControlOrFormatCharacters(text), cleaned) << text;
    }
}

TEST(WithoutInvisibleCharactersTest, DropsSeparatorsAndSpacesAsWellAsControls) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"PASS-1234", "PASS-1234"},
        {"PASS\r\n-1234\t\u202e", "PASS-1234"},
        {"A\u2028B\u2029C", "ABC"},                          // line and paragraph separators
        {"\u00a0CO\u2007DE\u202f-\u30001\u205f", "CODE-1"},  // no-break, figure, ideographic
        {"P A\u2002S\u200aS\u1680", "PASS"},                 // every space separator
        {"\u180e\u200bx\ufeff", "x"},                        // format spaces
        {"caf\u00e9\u65e5\u0301", "caf\u00e9\u65e5\u0301"},  // letters and marks stay
        {"\xff \xe2\x80", "\xff\xe2\x80"},                   // ill-formed bytes stay
    };
    for (const auto& [text, cleaned] : cases) {
        EXPECT_EQ(withoutInvisibleCharacters(text), cleaned) << text;
    }
}

}  // namespace
}  // namespace tamsel::platform
