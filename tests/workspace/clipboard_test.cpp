/*
 * Checks what a canvas copy puts on the clipboard and what a paste makes of it. The first tests
 * encode a TamselPasteboardItem as JSON, read JSON back with parsePastedClipboard, and let
 * copyPastedAssets bring asset files from a source workspace into the current one. The
 * TolmPasteboard tests turn a record into a TolmPasteboardItem and check the type it offers and
 * the bytes it loads from inline text, data URLs, local files or a fake HTTP server. Failures come
 * back as error values or as lists of names, so the tests compare those.
 */
#include "workspace/clipboard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <glib.h>

#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using tamsel::testing::TempDir;

// The whole string is compared, so key order and escaping count too: slashes are written as \/ and
// the editor's JSON is carried as an escaped string, not as a nested object. The assets come out
// sorted by key, as "a/1" is written before "b" although it is passed second.
TEST(TamselClipboard, DocumentHoldsExactlyTheFourKeys) {
    const TamselPasteboardItem empty("{\"shapes\":[]}", {}, "/home/u/Kivoden");
    EXPECT_EQ(
        empty.loadData(),
        R"({"version":1,"tldrawClipboardData":"{\"shapes\":[]}","assetFilenames":{},"workspacePath":"\/home\/u\/Kivoden"})");
    EXPECT_EQ(TamselPasteboardItem::writeableTypes(), (std::vector<std::string>{"com.tamsel.clipboard"}));
    // An empty path still gets its key, as the empty asset list does above, so a reader finds the
    // same four keys in both documents.
    const TamselPasteboardItem named("d", {{"b", "2.png"}, {"a/1", "1.png"}}, "");
    EXPECT_EQ(named.loadData(),
              R"({"version":1,"tldrawClipboardData":"d","assetFilenames":{"a\/1":"1.png","b":"2.png"},)"
              R"("workspacePath":""})");

    const TamselPasteboardItem item("data", {{"asset:1", "asset_1.png"}}, "/w");
    // A type that writeableTypes() does not list gets the same document as the item's own type,
    // not an error.
    const auto text = item.loadData("public.png");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, item.loadData(kTamselClipboardType));
    const auto pasted = parsePastedClipboard(*text);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->tldrawClipboardData, "data");
    EXPECT_EQ(pasted->workspacePath, "/w");
    EXPECT_EQ(pasted->assetFilenames, (std::map<std::string, std::string>{{"asset:1", "asset_1.png"}}));
}

TEST(TamselClipboard, InvalidUtf8CannotBeEncoded) {
    // The byte 0xFF cannot occur in UTF-8, and JSON text has to be Unicode, so the item reports an
    // error instead of a damaged document.
    const TamselPasteboardItem item("\xFF", {}, "/w");
    const auto text = item.loadData();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, PasteboardWritingError::Kind::encodingError);
}

TEST(TamselClipboard, PasteReadsWhatItCanAndRequiresTheEditorData) {
    struct Case {
        const char* json;
        bool ok;
        // Empty both when the key is absent and when its value has the wrong type, as with the
        // number 7.
        std::optional<std::string> workspacePath;
        // Counts the entries that survive: {"a":"x.png","b":3} gives 1, because b is dropped
        // without failing the paste.
        std::size_t assetCount;
    };
    // A wrong type in an optional key costs that key alone, and a version that is no number is
    // tolerated. The paste fails when the editor data is missing or is not text, when the JSON is
    // cut short, or when its root is an array.
    const Case cases[] = {
        {R"({"tldrawClipboardData":"d"})", true, std::nullopt, 0},
        {R"({"tldrawClipboardData":"d","workspacePath":7,"assetFilenames":[]})", true, std::nullopt, 0},
        {R"({"tldrawClipboardData":"d","workspacePath":"/w","assetFilenames":{"a":"x.png","b":3}})", true, "/w", 1},
        {R"({"version":"two","tldrawClipboardData":"d"})", true, std::nullopt, 0},
        {R"({"tldrawClipboardData":{"not":"text"}})", false, std::nullopt, 0},
        {R"({"workspacePath":"/w"})", false, std::nullopt, 0},
        {R"({"tldrawClipboardData":"d")", false, std::nullopt, 0},
        {R"(["tldrawClipboardData"])", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto pasted = parsePastedClipboard(c.json);
        ASSERT_EQ(pasted.has_value(), c.ok);
        if (pasted) {
            EXPECT_EQ(pasted->workspacePath, c.workspacePath);
            EXPECT_EQ(pasted->assetFilenames.size(), c.assetCount);
        }
    }
}

TEST(TamselClipboard, PastedAssetsComeFromTheSourceAssetsFolderOnly) {
    TempDir dir;
    dir.writeFile("source/assets/asset_1.png", "one");
    // asset_2.png exists on both sides with different text, so overwriting the current one would
    // show.
    dir.writeFile("source/assets/asset_2.png", "two from source");
    dir.writeFile("source/secret.txt", "outside the assets folder");
    dir.writeFile("current/assets/asset_2.png", "two already here");
    // The link has a plain file name, so the name alone does not reveal that it leads out of the
    // assets folder.
    fs::create_symlink(dir / "source" / "secret.txt", dir / "source" / "assets" / "link.png");
    const Workspace current{dir / "current"};
    // Eight entries, each ending in one list: one copied, one present, two failed and four
    // refused.
    PastedClipboard pasted{"d",
                           (dir / "source").string(),
                           {{"a1", "asset_1.png"},
                            {"a2", "asset_2.png"},
                            {"up", "../secret.txt"},
                            {"dot", ".."},
                            {"abs", (dir / "source" / "secret.txt").string()},
                            {"link", "link.png"},
                            {"gone", "asset_9.png"},
                            {"empty", ""}}};
    const PastedAssets result = copyPastedAssets(pasted, current);
    EXPECT_EQ(result.copied, (std::vector<std::string>{"asset_1.png"}));
    EXPECT_EQ(result.present, (std::vector<std::string>{"asset_2.png"}));
    // The order follows the map's sorted keys, "gone" before "link". The missing file and the link
    // count as failures because their names are acceptable.
    EXPECT_EQ(result.failed, (std::vector<std::string>{"asset_9.png", "link.png"}));
    // These are "../secret.txt", "..", the absolute path and the empty name, none of which is a
    // plain file name.
    EXPECT_EQ(result.refused.size(), 4u);
    EXPECT_EQ(dir.readFile("current/assets/asset_1.png"), "one");
    EXPECT_EQ(dir.readFile("current/assets/asset_2.png"), "two already here");
    // This is where "../secret.txt" would land if it were joined to the current assets folder. The
    // next check covers a copy that kept just the last part of the path.
    EXPECT_FALSE(fs::exists(dir / "current" / "secret.txt"));
    EXPECT_FALSE(fs::exists(dir / "current" / "assets" / "secret.txt"));
    EXPECT_FALSE(fs::exists(dir / "current" / "assets" / "link.png"));
}

TEST(TamselClipboard, SameOrNoWorkspaceCopiesNothing) {
    TempDir dir;
    dir.writeFile("w/assets/asset_1.png", "one");
    const Workspace current{dir / "w"};
    EXPECT_TRUE(
        copyPastedAssets(PastedClipboard{"d", (dir / "w").string(), {{"a", "asset_1.png"}}}, current).copied.empty());
    EXPECT_TRUE(copyPastedAssets(PastedClipboard{"d", std::nullopt, {{"a", "asset_1.png"}}}, current).copied.empty());
    // The source path "w" is relative and so names no certain folder; its one asset is counted as
    // refused, not skipped silently.
    const auto relative = copyPastedAssets(PastedClipboard{"d", "w", {{"a", "asset_1.png"}}}, Workspace{dir / "x"});
    EXPECT_TRUE(relative.copied.empty());
    EXPECT_EQ(relative.refused.size(), 1u);
}

}  // namespace
}  // namespace tamsel::workspace

namespace tamsel::workspace {
namespace {

records::Tolm item(records::Tolm::Kind kind, std::string dataRef) {
    records::Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    return tolm;
}

TEST(TolmPasteboard, OfferedTypeFollowsTheKind) {
    using Kind = records::Tolm::Kind;
    // Shapes and composites have no type of their own here and are offered as plain text.
    const std::pair<Kind, PasteboardType> cases[] = {
        {Kind::text, PasteboardType::utf8PlainText},  {Kind::image, PasteboardType::png},
        {Kind::video, PasteboardType::movie},         {Kind::audio, PasteboardType::audio},
        {Kind::shape, PasteboardType::utf8PlainText}, {Kind::composite, PasteboardType::utf8PlainText},
    };
    for (const auto& [kind, type] : cases) {
        EXPECT_EQ(TolmPasteboardItem(item(kind, "")).instanceWriteableTypes(), std::vector<PasteboardType>{type});
    }
    // The static list does not depend on a record, so its first entry is the movie type whatever
    // the kind.
    EXPECT_EQ(identifier(TolmPasteboardItem::writeableTypes().front()), "public.movie");
}

TEST(TolmPasteboard, BytesFromTextDataURLsFilesAndPaths) {
    using Kind = records::Tolm::Kind;
    TempDir dir;
    // The length 12 is needed because the data starts with a zero byte, where a plain C string
    // would end. The literal is split after \x18 because the f of "ftyp" would otherwise be read
    // as another hex digit.
    const auto video = dir.writeFile("clip one.mp4", std::string("\0\0\0\x18"
                                                                 "ftypmp42",
                                                                 12));
    // The blank in "clip one.mp4" becomes %20 in the URL, so the file URL case also needs
    // decoding. GLib allocates the result, hence the copy and the g_free.
    gchar* uri = g_filename_to_uri(video.c_str(), nullptr, nullptr);
    const std::string fileURL(uri);
    g_free(uri);
    struct Case {
        const char* name;
        Kind kind;
        std::string dataRef;
        std::optional<std::string> bytes;  // nothing: no data
    };
    // The kind is looked at before the content: text is returned as it stands even when it looks
    // like a data URL. For the other kinds the prefix decides, in lower case, and the decoded
    // bytes are passed on unconverted: "/9j/" gives FF D8 FF.
    const Case cases[] = {
        {"empty text", Kind::text, "", std::string()},
        {"text with a data prefix stays text", Kind::text, "data:,QQ==", std::string("data:,QQ==")},
        {"png data URL", Kind::image, "data:image/png;base64,iVBORw0KGgo=", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"jpeg bytes are not converted", Kind::image, "data:image/jpeg;base64,/9j/", std::string("\xff\xd8\xff")},
        {"no comma", Kind::image, "data:image/png;base64", std::nullopt},
        {"not base64", Kind::image, "data:image/png;base64,@@@", std::nullopt},
        {"line breaks are not base64", Kind::image, "data:image/png;base64,QU\nJD", std::nullopt},
        {"upper-case prefix is no data URL", Kind::image, "DATA:image/png;base64,QQ==", std::nullopt},
        {"file URL", Kind::video, fileURL,
         std::string("\0\0\0\x18"
                     "ftypmp42",
                     12)},
        {"file path", Kind::composite, video.string(),
         std::string("\0\0\0\x18"
                     "ftypmp42",
                     12)},
        {"missing file URL", Kind::video, fileURL + ".gone", std::nullopt},
        {"a shape id", Kind::shape, "shape:abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = TolmPasteboardItem(item(c.kind, c.dataRef)).loadData();
        // An empty string is an expected result of its own: the empty text row must succeed with
        // no bytes, while nullopt means an error.
        if (c.bytes) {
            ASSERT_TRUE(bytes) << bytes.error().message();
            EXPECT_EQ(*bytes, *c.bytes);
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error().kind, PasteboardWritingError::Kind::encodingError);
        }
    }
    const auto invalid = TolmPasteboardItem(item(Kind::image, "data:x,@@")).loadData();
    EXPECT_EQ(invalid.error().underlying, "Invalid data URL");
}

TEST(TolmPasteboard, HttpURLsNeedASuccessfulAnswer) {
    tamsel::testing::FakeHttpServer server;
    server.answer("GET", "/assets/a.png", tamsel::testing::Answer::text(200, "png bytes", "image/png"));
    // The 404 answer has a body too, and "not found" must not be handed on as image bytes.
    server.answer("GET", "/assets/missing.png", tamsel::testing::Answer::text(404, "not found"));
    const auto ok = TolmPasteboardItem(item(records::Tolm::Kind::image, server.baseUrl() + "/assets/a.png")).loadData();
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(*ok, "png bytes");
    EXPECT_FALSE(
        TolmPasteboardItem(item(records::Tolm::Kind::image, server.baseUrl() + "/assets/missing.png")).loadData());
}

}  // namespace
}  // namespace tamsel::workspace
