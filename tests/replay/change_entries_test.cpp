/*
 * Pins the JSON form of canvas, page and selection change entries in both directions. One helper
 * writes the shared header as text and another builds the same header as a value, so that encoding
 * can be compared character for character and decoding by equality; the two must be changed
 * together. Several broken inputs are made by replacing a piece of the helper's text, which ties
 * those cases to its exact wording and values.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "replay/change_entries.hpp"
#include "replay_test_support.hpp"

namespace tamsel::replay {
namespace {

using testing::compact;
using testing::decode;

// Upper case, as ids are encoded; a lower-case constant would fail the text comparisons.
constexpr std::string_view kSession = "0F8E4B1A-77C2-4D3B-9A6E-1C2D3E4F5A6B";
constexpr std::string_view kId = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";

// The nine header members as JSON text, followed by `rest` when given.
std::string header(std::string_view rest = {}) {
    // The order of members matters to the encoding tests, which compare whole strings, but not to
    // decoding. Since `rest` goes at the end, an offset found in the plain header also holds in
    // one with `rest`.
    std::string text = std::string(R"("seq":7,"id":")") + std::string(kId) +
                       R"(","lamport":42,"tMonoMs":1000,"tWallMs":1700000000000,"clientId":"client-1","sessionId":")" +
                       std::string(kSession) + R"(","collectionSlug":"main","origin":"user")";
    return rest.empty() ? text : text + "," + std::string(rest);
}

ChangeEntryHeader expectedHeader() {
    // Filled by position: sequence number, id, Lamport time, monotonic time, wall time, client,
    // session, collection and origin. The values repeat those in header().
    return ChangeEntryHeader{
        7,      *platform::Uuid::parse(kId), 42, 1000, 1700000000000, "client-1", *platform::Uuid::parse(kSession),
        "main", CanvasEventOrigin::user};
}

TEST(ChangeEntriesTest, EncodesHeaderFirstWithUpperCaseIdsAndLeavesAbsentRecordIdsOut) {
    // An absent list of record ids drops the member altogether, while the empty list further down
    // is written as []; the two states must stay apart.
    CanvasChangeEntry entry{expectedHeader(), std::nullopt, {}};
    EXPECT_EQ(compact(*platform::jsonValueOf(entry)),
              "{" + header() + R"(,"diff":{"added":{},"updated":{},"removed":{}}})");

    entry.recordIds = std::vector<std::string>{};
    EXPECT_EQ(compact(*platform::jsonValueOf(entry)),
              "{" + header() + R"(,"recordIds":[],"diff":{"added":{},"updated":{},"removed":{}}})");

    PageChangeEntry page{expectedHeader(), "page:1"};
    EXPECT_EQ(compact(platform::jsonOf(page)), "{" + header() + R"(,"pageId":"page:1"})");
    SelectionChangeEntry selection{expectedHeader(), {}};
    EXPECT_EQ(compact(platform::jsonOf(selection)), "{" + header() + R"(,"selectedShapeIds":[]})");
}

TEST(ChangeEntriesTest, RoundTripsEveryEntryKind) {
    CanvasChangeEntry canvas{expectedHeader(), std::vector<std::string>{"shape:a"}, {}};
    canvas.diff.added["shape:a"].fields["x"] = records::AnyCodable(nlohmann::json(1.5));
    EXPECT_EQ(decode<CanvasChangeEntry>(compact(*platform::jsonValueOf(canvas))), canvas);
    // Without the member the list must come back absent, not empty, or the comparison fails.
    CanvasChangeEntry withoutIds{expectedHeader(), std::nullopt, {}};
    EXPECT_EQ(decode<CanvasChangeEntry>(compact(*platform::jsonValueOf(withoutIds))), withoutIds);
    PageChangeEntry page{expectedHeader(), "page:2"};
    EXPECT_EQ(decode<PageChangeEntry>(compact(platform::jsonOf(page))), page);
    SelectionChangeEntry selection{expectedHeader(), {"shape:a", "shape:b"}};
    EXPECT_EQ(decode<SelectionChangeEntry>(compact(platform::jsonOf(selection))), selection);
}

TEST(ChangeEntriesTest, DecodingFollowsTheWidthsAndPresenceRules) {
    // An empty diff is enough: its added, updated and removed parts may be missing when read,
    // though encoding writes them out.
    const std::string diff = R"("diff":{})";
    struct Case {
        std::string name;
        std::string text;
        bool decodes;
    };
    std::string lowerSession = R"("seq":1,"id":")" + std::string(kId) +
                               R"(","lamport":1,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")";
    // tolower is defined for values of unsigned char, hence the cast before the call; the one
    // after it narrows the int result.
    for (char c : kSession) lowerSession += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowerSession += R"(","collectionSlug":"s","origin":"system")";
    // 18446744073709551615 is the largest unsigned 64-bit number: it fits lamport but is refused
    // for seq, which is signed. Null is accepted for recordIds, which is optional, but not for
    // origin or diff. Fractions are refused rather than rounded. The replacements cover the quotes
    // too, so "user" takes 6 characters and "client-1" takes 10.
    const Case cases[] = {
        {"minimal", "{" + header(diff) + "}", true},
        {"null recordIds", "{" + header(R"("recordIds":null,)" + diff) + "}", true},
        {"extra members in any order", R"({"extra":[1,{"x":null}],)" + diff + "," + header() + "}", true},
        {"lower-case session id", "{" + lowerSession + "," + diff + "}", true},
        {"lamport at the unsigned maximum",
         R"({"seq":1,"id":")" + std::string(kId) +
             R"(","lamport":18446744073709551615,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")" +
             std::string(kSession) + R"(","collectionSlug":"s","origin":"user",)" + diff + "}",
         true},
        {"seq at the unsigned maximum",
         R"({"seq":18446744073709551615,"id":")" + std::string(kId) +
             R"(","lamport":1,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")" + std::string(kSession) +
             R"(","collectionSlug":"s","origin":"user",)" + diff + "}",
         false},
        {"negative lamport",
         R"({"seq":1,"id":")" + std::string(kId) +
             R"(","lamport":-1,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")" + std::string(kSession) +
             R"(","collectionSlug":"s","origin":"user",)" + diff + "}",
         false},
        {"fractional lamport",
         R"({"seq":1,"id":")" + std::string(kId) +
             R"(","lamport":1.5,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")" + std::string(kSession) +
             R"(","collectionSlug":"s","origin":"user",)" + diff + "}",
         false},
        {"fractional seq",
         R"({"seq":1.5,"id":")" + std::string(kId) +
             R"(","lamport":1,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")" + std::string(kSession) +
             R"(","collectionSlug":"s","origin":"user",)" + diff + "}",
         false},
        {"id that is no UUID",
         R"({"seq":1,"id":"not-a-uuid","lamport":1,"tMonoMs":1,"tWallMs":1,"clientId":"c","sessionId":")" +
             std::string(kSession) + R"(","collectionSlug":"s","origin":"user",)" + diff + "}",
         false},
        {"origin with a capital", "{" + header(diff).replace(header(diff).find("\"user\""), 6, "\"User\"") + "}",
         false},
        {"origin outside the cases", "{" + header(diff).replace(header(diff).find("\"user\""), 6, "\"human\"") + "}",
         false},
        {"null origin", "{" + header(diff).replace(header(diff).find("\"user\""), 6, "null") + "}", false},
        {"missing diff", "{" + header() + "}", false},
        {"null diff", "{" + header(R"("diff":null)") + "}", false},
        {"diff with a record that is an array", "{" + header(R"("diff":{"added":{"a":[]}})") + "}", false},
        {"clientId of the wrong kind", "{" + header(diff).replace(header(diff).find("\"client-1\""), 10, "5") + "}",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = decode<CanvasChangeEntry>(c.text);
        // The error exists only when decoding failed, so the message is picked by the same
        // condition.
        EXPECT_EQ(entry.has_value(), c.decodes) << (entry ? "" : entry.error().message());
    }
}

TEST(ChangeEntriesTest, ReadsOriginsAndListsExactly) {
    const auto replay = decode<PageChangeEntry>(
        "{" + header(R"("pageId":"p")").replace(header().find("\"user\""), 6, "\"replay\"") + "}");
    ASSERT_TRUE(replay.has_value());
    EXPECT_EQ(replay->header.origin, CanvasEventOrigin::replay);
    const auto unknown = decode<PageChangeEntry>(
        "{" + header(R"("pageId":"p")").replace(header().find("\"user\""), 6, "\"unknown\"") + "}");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->header.origin, CanvasEventOrigin::unknown);

    // pageId and selectedShapeIds are required, so a bare header is refused; an empty selection is
    // valid but must be written as [].
    EXPECT_FALSE(decode<PageChangeEntry>("{" + header() + "}").has_value());
    EXPECT_FALSE(decode<SelectionChangeEntry>("{" + header() + "}").has_value());
    const auto none = decode<SelectionChangeEntry>("{" + header(R"("selectedShapeIds":[])") + "}");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->selectedShapeIds.empty());

    // A lower-case session id is read and written back in upper case, so the output equals the
    // text with the original constant and not the input. Both spellings have 36 characters, so the
    // replacement leaves the rest of the text in place.
    const auto lowerCase = decode<PageChangeEntry>(
        "{" +
        header(R"("pageId":"p")")
            .replace(header().find(std::string(kSession)), kSession.size(), "0f8e4b1a-77c2-4d3b-9a6e-1c2d3e4f5a6b") +
        "}");
    ASSERT_TRUE(lowerCase.has_value());
    EXPECT_EQ(compact(platform::jsonOf(*lowerCase)), "{" + header(R"("pageId":"p")") + "}");
}

}  // namespace
}  // namespace tamsel::replay
