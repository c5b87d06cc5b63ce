/*
 * Checks how a diff of added, updated and removed records is decoded and encoded, and how the
 * sanitizer rewrites the texts inside it. The first tests cover the diff alone: which shapes are
 * refused, and that values keep their kind. The sanitizer is then reached by two routes: sanitize
 * changes a decoded diff in place, and encodeRecordsDiff applies it while turning text into text.
 * Inline media goes through a save function supplied by the test, which decides whether storing
 * succeeds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "replay/diff_sanitizer.hpp"
#include "replay/diff_text.hpp"
#include "replay/records_diff.hpp"
#include "replay_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::replay {
namespace {

using testing::compact;
using testing::decode;

TEST(RecordsDiffTest, DecodesByTheDiffRules) {
    struct Case {
        std::string name;
        std::string text;
        std::string reencoded;  // "" when it does not decode
    };
    const std::string empty = R"({"added":{},"updated":{},"removed":{}})";
    // Missing or null groups become empty ones, and all three are written. An updated entry needs
    // at least two objects: the first two of three are kept, while a single one is refused. One
    // malformed record refuses the whole diff instead of being left out.
    const Case cases[] = {
        {"empty object", "{}", empty},
        {"three nulls", R"({"added":null,"updated":null,"removed":null})", empty},
        {"other keys", R"({"x":1,"removed":{"r":{"a":1}}})", R"({"added":{},"updated":{},"removed":{"r":{"a":1}}})"},
        {"one-element pair", R"({"updated":{"u":[{"a":1}]}})", ""},
        {"three-element pair", R"({"updated":{"u":[{"a":1},{"a":2},{"a":3}]}})",
         R"({"added":{},"updated":{"u":[{"a":1},{"a":2}]},"removed":{}})"},
        {"pair element that is no object", R"({"updated":{"u":[{"a":1},3]}})", ""},
        {"record that is an array", R"({"added":{"a":[1]}})", ""},
        {"record that is a string", R"({"removed":{"a":"x"}})", ""},
        {"added that is an array", R"({"added":[]})", ""},
        {"not an object", "[]", ""},
        {"ids of any text", R"({"added":{"":{},"shape:ü \"q\"":{}}})",
         R"({"added":{"":{},"shape:ü \"q\"":{}},"updated":{},"removed":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto diff = decode<TLDrawRecordsDiff>(c.text);
        if (c.reencoded.empty()) {
            EXPECT_FALSE(diff.has_value());
        } else {
            ASSERT_TRUE(diff.has_value()) << diff.error().message();
            EXPECT_EQ(compact(*platform::jsonValueOf(*diff)), c.reencoded);
        }
    }
}

TEST(RecordsDiffTest, KeepsTheKindOfEveryValue) {
    const std::string record =
        R"({"b":true,"f":false,"i":-9223372036854775808,"n":null,"nested":{"a":[1,2.5,"s",[{"deep":null}]]},)"
        R"("r":0.1,"t":"text"})";
    const auto diff = decode<TLDrawRecordsDiff>(R"({"added":{"x":)" + record + "}}");
    ASSERT_TRUE(diff.has_value());
    const auto& fields = diff->added.at("x").fields;
    EXPECT_TRUE(fields.at("b").value().is_boolean());
    EXPECT_TRUE(fields.at("n").value().is_null());
    // This is the smallest signed 64-bit integer. It must stay an integer, since a value that had
    // become floating-point would be printed differently and break the comparison below.
    EXPECT_TRUE(fields.at("i").value().is_number_integer());
    EXPECT_TRUE(fields.at("r").value().is_number_float());
    EXPECT_EQ(compact(*platform::jsonValueOf(*diff)), R"({"added":{"x":)" + record + R"(},"updated":{},"removed":{}})");
}

TEST(RecordsDiffTest, RefusesToEncodeWhatJsonCannotHold) {
    TLDrawRecordsDiff diff;
    // Binary is a kind the JSON library can hold in memory but has no JSON text for. The encoder
    // must answer with an error that names the kind.
    diff.added["a"].fields["blob"] = records::AnyCodable(nlohmann::json::binary({1, 2}));
    const auto encoded = platform::jsonValueOf(diff);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_NE(encoded.error().message().find("AnyCodable cannot encode value of type binary"), std::string::npos);
}

// Whether any text value anywhere in the JSON satisfies `bad`.
bool anyText(const nlohmann::ordered_json& value, const std::function<bool(const std::string&)>& bad) {
    if (value.is_string()) return bad(value.get<std::string>());
    for (const auto& child : value) {
        if (anyText(child, bad)) return true;
    }
    return false;
}

TEST(DiffSanitizerTest, LeavesNoInlineMediaNorPathOfThisMachine) {
    const ::tamsel::testing::TempDir workspace;
    const auto assets = workspace / "assets";
    std::filesystem::create_directories(assets);
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    // Stores "asset:one" as one.png, the part after the colon plus an ending, and returns that
    // file name. The unstorable asset gets an error, to show what becomes of media that cannot be
    // kept.
    canvas::SaveAssetFunction save = [&](std::string_view name,
                                         std::string_view) -> std::expected<std::string, std::string> {
        if (name == "asset:unstorable") return std::unexpected("disk full");
        std::string file(name.substr(name.find(':') + 1));
        file += ".png";
        workspace.writeFile(std::filesystem::path("assets") / file, "png");
        return file;
    };
    const std::string folder = assets.string();
    // The scheme "data:" has five characters, so substr(5) leaves the rest of the image to follow
    // an upper-case scheme. The sibling path begins with the folder's name but lies outside it,
    // which a bare prefix comparison would miss.
    const std::string text =
        R"({"added":{)"
        R"("asset:one":{"id":"asset:one","typeName":"asset","type":"image","props":{"src":")" +
        png +
        R"("}},)"
        R"("asset:unstorable":{"typeName":"asset","type":"image","props":{"src":")" +
        png +
        R"("}},)"
        R"("asset:spaced":{"typeName":"asset","type":"image","props":{"src":" )" +
        png +
        R"("}},)"
        R"("asset:upper":{"typeName":"asset","type":"image","props":{"src":"DATA:)" +
        png.substr(5) +
        R"("}},)"
        R"("asset:a#b?c":{"typeName":"asset","type":"image","props":{"src":")" +
        png +
        R"("}},)"
        R"("asset:mark":{"typeName":"asset","type":"bookmark","props":{"src":"https://example.com/","favicon":"DATA:image/x-icon;base64,AA=="}},)"
        R"("shape:s":{"typeName":"shape","meta":{"file":"file://)" +
        folder + R"(/c.png","original":")" + folder +
        R"(/sub/d.png","kept":"/assets/e.png","note":"the data: word","sibling":")" + folder +
        R"(-other/x.png"}})"
        R"(},"updated":{"asset:two":[)"
        R"({"typeName":"asset","type":"video","props":{"src":"http://127.0.0.1:4567/assets/b.mp4"}},)"
        R"({"typeName":"asset","type":"video","props":{"src":"http://localhost:4567/assets/b.mp4?x=1"}}]},)"
        R"("removed":{"shape:r":{"typeName":"shape","props":{"list":[["data:text/plain,hi"]]}}}})";
    auto diff = decode<TLDrawRecordsDiff>(text);
    ASSERT_TRUE(diff.has_value()) << diff.error().message();

    CanvasReplayDiffSanitizer(assets, save).sanitize(*diff);
    const nlohmann::ordered_json sanitized = *platform::jsonValueOf(*diff);

    // These searches cover the whole diff, so a text missed in any group or nested list shows up
    // here even though no later line names it.
    EXPECT_FALSE(anyText(sanitized, [](const std::string& s) {
        return s.size() >= 5 && (s.starts_with("data:") || s.starts_with("DATA:"));
    }));
    EXPECT_FALSE(anyText(sanitized, [&](const std::string& s) { return s.find(folder + "/") != std::string::npos; }));
    EXPECT_FALSE(anyText(sanitized, [](const std::string& s) {
        return s.find("127.0.0.1") != std::string::npos || s.find("localhost") != std::string::npos;
    }));

    EXPECT_EQ(sanitized["added"]["asset:one"]["props"]["src"], "/assets/one.png");
    EXPECT_TRUE(std::filesystem::exists(assets / "one.png"));
    // Inline media is found as a URL parser finds it: the scheme in any case, after blanks.
    EXPECT_EQ(sanitized["added"]["asset:spaced"]["props"]["src"], "/assets/spaced.png");
    EXPECT_EQ(sanitized["added"]["asset:upper"]["props"]["src"], "/assets/upper.png");
    // The file keeps # and ? in its name, but the link has to escape them as %23 and %3F, because
    // unescaped they would begin a fragment or a query.
    EXPECT_EQ(sanitized["added"]["asset:a#b?c"]["props"]["src"], "/assets/a%23b%3Fc.png");
    EXPECT_TRUE(std::filesystem::exists(assets / "a#b?c.png"));
    // Media that could not be saved becomes null rather than staying inline. The same happens to
    // the bookmark's favicon, while its ordinary web address is kept.
    EXPECT_TRUE(sanitized["added"]["asset:unstorable"]["props"]["src"].is_null());
    EXPECT_TRUE(sanitized["added"]["asset:mark"]["props"]["favicon"].is_null());
    EXPECT_EQ(sanitized["added"]["asset:mark"]["props"]["src"], "https://example.com/");
    const auto& meta = sanitized["added"]["shape:s"]["meta"];
    EXPECT_EQ(meta["file"], "/assets/c.png");
    // Only the file name survives: the subfolder is dropped, so sub/d.png becomes /assets/d.png.
    EXPECT_EQ(meta["original"], "/assets/d.png");
    EXPECT_EQ(meta["kept"], "/assets/e.png");
    EXPECT_EQ(meta["note"], "the data: word");
    EXPECT_TRUE(meta["sibling"].is_null()) << "a path beside the folder is a path of this machine too";
    // Both halves of an updated pair are rewritten, and the second loses its query on the way.
    EXPECT_EQ(sanitized["updated"]["asset:two"][0]["props"]["src"], "/assets/b.mp4");
    EXPECT_EQ(sanitized["updated"]["asset:two"][1]["props"]["src"], "/assets/b.mp4");
    EXPECT_TRUE(sanitized["removed"]["shape:r"]["props"]["list"][0][0].is_null());
}

// Whatever disguise a text wears that a URL parser or the file system sees through (blanks
// around it, the case of a scheme or host, another loopback address, "..", escapes), it leaves no
// path of this machine and no inline media in the line; what names none stays as it was.
TEST(DiffSanitizerTest, SeesThroughDisguisedPathsAndMedia) {
    const ::tamsel::testing::TempDir workspace;
    const auto assets = workspace / "assets";
    std::filesystem::create_directories(assets);
    const std::string folder = assets.string();
    // Saving fails every time, so inline media can only end as null, and a case that expects a
    // link must get it from its path.
    const CanvasReplayDiffSanitizer sanitizer(
        assets, [](std::string_view, std::string_view) -> std::expected<std::string, std::string> {
            return std::unexpected("no room");
        });
    struct Case {
        std::string text;
        std::optional<std::string> becomes;  // nothing: null
    };
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    // The texts go into JSON as they stand, so "\\t" reaches the sanitizer as a tab. Names are
    // judged after unescaping: "..%2F" climbs out of the folder just as "../" does and gives null,
    // while sub/../c.png stays inside and is kept. A lone % in a file path is written as %25. A
    // host that merely begins like a loopback address is another machine and stays unchanged.
    const Case cases[] = {
        {"/home/alice/Pictures/private.png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"FILE://localhost/etc/passwd", std::nullopt},
        {"file:/etc/passwd", std::nullopt},
        {" " + png, std::nullopt},
        {"\\t" + png, std::nullopt},
        {"\\n /home/alice/x.png", std::nullopt},
        {"http://LOCALHOST:4567/assets/a.png", "/assets/a.png"},
        {"http://[::1]:4567/assets/a.png", "/assets/a.png"},
        {"http://127.0.0.2:4567/assets/a.png", "/assets/a.png"},
        {"http://127.1/assets/a.png", "/assets/a.png"},
        {" http://localhost:4567/assets/a.png?v=2", "/assets/a.png"},
        {"http://localhost:4567/0123456789abcdef0123456789abcdef/assets/a.png", "/assets/a.png"},
        {"http://localhost:4567/0123456789abcdef0123456789abcdef/assets/../../.ssh/id_rsa", std::nullopt},
        {"http://127.0.0.1:4567/assets/../../.ssh/id_rsa", std::nullopt},
        {"http://127.0.0.1:4567/assets/..%2F..%2F.ssh%2Fid_rsa", std::nullopt},
        {"/assets/../../.ssh/id_rsa", std::nullopt},
        {folder + "/../../.ssh/id_rsa", std::nullopt},
        {"file://" + folder + "/../../.ssh/id_rsa", std::nullopt},
        {folder + "/sub/../c.png", "/assets/c.png"},
        {"file://" + folder + "/my%20pic.png", "/assets/my%20pic.png"},
        {folder + "/a#b?c 50%.png", "/assets/a%23b%3Fc%2050%25.png"},
        {"http://localhost:4567/assets/a%23b%3Fc.png", "/assets/a%23b%3Fc.png"},
        {"http://localhost:4567/assets/caf%C3%A9.png", "/assets/caf%C3%A9.png"},
        {"/assets/e.png", "/assets/e.png"},
        // The query and fragment are cut before the name is decoded: an escaped "?" or "#" is part
        // of the name, a plain one ends it.
        {"/assets/e.png?v=2", "/assets/e.png?v=2"},
        {"/assets/e.png?v=%2F..", "/assets/e.png?v=%2F.."},
        {"/assets/what%3F%23.png", "/assets/what%3F%23.png"},
        {"/assets/..?v=2", std::nullopt},
        {"/assets/%2E%2E#top", std::nullopt},
        {"/assets/?e.png", std::nullopt},
        {"/assets/#e.png", std::nullopt},
        {"http://localhost:3000/", "http://localhost:3000/"},
        {"http://127.0.0.1.nip.io/assets/a.png", "http://127.0.0.1.nip.io/assets/a.png"},
        {"https://example.com/a.png", "https://example.com/a.png"},
        {"the data: word", "the data: word"},
        {"and/or", "and/or"},
        {"/", "/"},
    };
    // Null is expected where the table gives no replacement. For a text that names nothing local,
    // the table repeats the input, so an unneeded rewrite fails as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // As the recorder meets it: in the text of a change, past the check that lets most records
        // through untouched.
        const auto encoded = encodeRecordsDiff(
            R"({"added":{"shape:s":{"typeName":"shape","meta":{"v":")" + c.text + R"("}}}})", &sanitizer);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
        // Parsing the output first compares the text itself, independent of how the encoder
        // escaped it.
        const auto value = nlohmann::json::parse(encoded->json)["added"]["shape:s"]["meta"]["v"];
        if (c.becomes) {
            EXPECT_EQ(value, *c.becomes);
        } else {
            EXPECT_TRUE(value.is_null()) << value;
        }
    }
}

}  // namespace
}  // namespace tamsel::replay
