#include "generation/private_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include <string>
#include <utility>
#include <vector>

#include "platform/base64.hpp"

namespace tamsel::generation {
namespace {

using records::Tolm;
using Cases = std::vector<std::pair<std::string, std::string>>;

Tolm item(Tolm::Kind kind, std::string dataRef, records::StringMap meta = {}) {
    Tolm made;
    made.kind = kind;
    made.dataRef = std::move(dataRef);
    made.meta = std::move(meta);
    return made;
}

void expectRedacted(const PrivateValues& kept, const Cases& cases) {
    for (const auto& [text, redacted] : cases) {
        EXPECT_EQ(kept.redact(text), redacted) << text;
    }
}

// A provider quoting the request gives the prompt back in whatever form its side wrote it: the
// request body as sent (JSON, "/" written as "\/"), as another JSON writer has it, quoted once more
// inside an error that is itself JSON, in a URL's query, or cut short. The reason around it stays.
TEST(PrivateValues, APromptGoesInEveryFormAQuoteGivesIt) {
    // A quote, a slash, a line break, an ampersand, a letter beyond ASCII and one beyond the
    // first plane: each is written differently by some writer.
    const std::string prompt = "a \"lighthouse\" & 1/2 moon\ncafé 🌊";
    const std::string longPrompt =
        "a lighthouse at dusk over a stormy sea, oil on canvas, in the manner of the old masters";
    PrivateValues kept;
    kept.learn({item(Tolm::Kind::text, prompt), item(Tolm::Kind::text, longPrompt),
                item(Tolm::Kind::text, "  sunrise over the bay  \n")},
               "/home/alice/Workspace");

    const std::vector<std::string> forms = {
        prompt,
        R"(a \"lighthouse\" & 1\/2 moon\ncafé 🌊)",
        R"(a \"lighthouse\" & 1/2 moon\ncafé 🌊)",
        R"(a \"lighthouse\" & 1\/2 moon\ncaf\u00e9 \ud83c\udf0a)",
        R"(a \u0022lighthouse\u0022 \u0026 1/2 moon\u000Acaf\u00E9 \uD83C\uDF0A)",
        R"(a \\\"lighthouse\\\" & 1\\\/2 moon\\ncaf\\u00e9 \\ud83c\\udf0a)",
        "a%20%22lighthouse%22%20%26%201%2F2%20moon%0Acaf%C3%A9%20%F0%9F%8C%8A",
        "a%20%22lighthouse%22%20%26%201%2f2%20moon%0acaf%c3%a9%20%f0%9f%8c%8a",
        "a+%22lighthouse%22+%26+1%2F2+moon%0Acaf%C3%A9+%F0%9F%8C%8A",
        // A URL's path, with its slash kept, in a JSON body.
        R"(a%20%22lighthouse%22%20%26%201\/2%20moon%0Acaf%C3%A9%20%F0%9F%8C%8A)",
    };
    Cases cases;
    for (const std::string& form : forms) {
        cases.emplace_back("Gemini API error (400): Invalid value in {\"text\":\"" + form + "\"} at 'contents[0]'",
                           "Gemini API error (400): Invalid value in {\"text\":\"<redacted>\"} at 'contents[0]'");
    }
    const Cases more = {
        // Cut short by the provider: its beginning goes, also in a quoted form.
        {"Rejected (400): prompt '" + longPrompt.substr(0, 40) + "…' is too long",
         "Rejected (400): prompt '<redacted>…' is too long"},
        {R"(Rejected (400): {"text":"a lighthouse at dusk over a stormy s\u2026"})",
         R"(Rejected (400): {"text":"<redacted>\u2026"})"},
        // A client sends the prompt without its surrounding white space.
        {"Rejected (400): sunrise over the bay", "Rejected (400): <redacted>"},
        // A reason that merely begins as a prompt does stays.
        {"Rejected (400): a lighthouse is not allowed", "Rejected (400): a lighthouse is not allowed"},
        {"Server error (400): rate limited\n try again", "Server error (400): rate limited\n try again"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRedacted(kept, cases);
}

// Each item's paths in the forms a quote gives them; the workspace folder, with what lies in it.
TEST(PrivateValues, AQuoteOfTheRequestLosesTheInputsPathsInEveryForm) {
    const std::vector<Tolm> items = {
        item(Tolm::Kind::text, "draw \"the plan\"\nin blue"),
        // A blank text is no prompt: spaces and line breaks stay.
        item(Tolm::Kind::text, " \n "),
        item(Tolm::Kind::image, "file:///home/alice/My%20Files/a.png"),
        item(Tolm::Kind::image, "http://127.0.0.1:4000/assets/b.png",
             {{"kivoOriginalLocationPath", "/home/alice/Private/b.png"}}),
        item(Tolm::Kind::video, "data:video/mp4;base64,AAAA", {{"fileURL", "file:///home/alice/clips/c%231.mp4"}}),
    };
    PrivateValues kept;
    kept.learn(items, "/home/alice/Workspace/");

    expectRedacted(
        kept,
        {
            {"prompt: draw \"the plan\"\nin blue.", "prompt: <redacted>."},
            {R"({"prompt":"draw \"the plan\"\nin blue"})", R"({"prompt":"<redacted>"})"},
            {"could not read /home/alice/My Files/a.png", "could not read <redacted>"},
            {"bad image file:///home/alice/My%20Files/a.png", "bad image <redacted>"},
            {"from /home/alice/Private/b.png or file:///home/alice/Private/b.png", "from <redacted> or <redacted>"},
            {"clip /home/alice/clips/c#1.mp4", "clip <redacted>"},
            {"copy /home/alice/Workspace/interactions/RUCK_1/inputs/in_01.png", "copy <redacted>"},
            // Where no path begins a word, the learned ones still go.
            {"inputs/home/alice/Private/b.png", "inputs<redacted>"},
            {"at%2Fhome%2Falice%2FPrivate%2Fb.png", "at<redacted>"},
            {"Server error (400): rate limited\n try again", "Server error (400): rate limited\n try again"},
        });
}

// Paths no job knows (the provider's own, another machine's) go by their form alone; the words
// around them, the status, a web address and what only looks like a path stay.
TEST(PrivateValues, EveryAbsolutePathAndFileURLGoesWhoeverWroteIt) {
    const PrivateValues nothingLearned;
    expectRedacted(
        nothingLearned,
        {
            {"Internal error (500): see /home/gemini/requests/4711.json for details",
             "Internal error (500): see <redacted> for details"},
            {"could not read /home/bob/a.png.", "could not read <redacted>."},
            {"open /srv/data/x.bin: no such file", "open <redacted>: no such file"},
            // Names with spaces: quoted, or going on as paths and file names do.
            {"open '/Users/bob/Library/Application Support/x.log': denied", "open '<redacted>': denied"},
            {"cannot read /home/bob/My Files/a b.png because it is locked",
             "cannot read <redacted> because it is locked"},
            {"saved as /home/bob/copy (2).png today", "saved as <redacted> today"},
            {"(/var/cache/upload-1.png)", "(<redacted>)"},
            // As JSON writes them, once and twice.
            {R"({"path":"\/srv\/home\/bob\/a b.png","code":400})", R"({"path":"<redacted>","code":400})"},
            {R"({"message":"{\"path\":\"\\\/srv\\\/x.png\"}"})", R"({"message":"{\"path\":\"<redacted>\"}"})"},
            {R"("line one\n/home/bob/b.png")", R"("line one\n<redacted>")"},
            // File URLs, whatever their case, host or slashes.
            {"bad image file:///home/bob/a%20b.png", "bad image <redacted>"},
            {"bad image FILE://server/share/x.png, try again", "bad image <redacted>, try again"},
            {"src=file:/home/bob/x.png", "src=<redacted>"},
            {R"({"uri":"file:\/\/\/home\/bob\/x.png"})", R"({"uri":"<redacted>"})"},
            // Windows paths and network shares.
            {R"(cannot open C:\Users\bob\Desktop\x.png now)", "cannot open <redacted> now"},
            {R"({"path":"C:\\Users\\bob\\My Files\\x.png"})", R"({"path":"<redacted>"})"},
            {"cannot open d:/data/x.png", "cannot open <redacted>"},
            {R"(cannot open \\fileserver\share\x.png)", "cannot open <redacted>"},
            // Percent-encoded in a query, in an XML or HTML reply.
            {"GET https://example.test/get?file=%2Fhome%2Fbob%2Fa.png", "GET https://example.test/get?file=<redacted>"},
            {"<file>/home/bob/a.png</file>", "<file><redacted></file>"},
            // Kept: what only looks like a path.
            {"<h1>400 Bad Request</h1><br/>", "<h1>400 Bad Request</h1><br/>"},
            {"HTTP/1.1 400 Bad Request; Content-Type: application/json; 1/2 done, N/A",
             "HTTP/1.1 400 Bad Request; Content-Type: application/json; 1/2 done, N/A"},
            {"models/gemini-2.5-flash-image is not found for API version v1beta",
             "models/gemini-2.5-flash-image is not found for API version v1beta"},
            {"See https://ai.google.dev/gemini-api/docs/rate-limits.",
             "See https://ai.google.dev/gemini-api/docs/rate-limits."},
            {R"({"help":"https:\/\/ai.google.dev\/docs"})", R"({"help":"https:\/\/ai.google.dev\/docs"})"},
            {"", ""},
        });
}

// A prompt goes where it stands as a word of its own, however short; inside another word it is
// no quote of the prompt, and the word stays.
TEST(PrivateValues, APromptGoesOnlyWhereItStandsAsItself) {
    PrivateValues kept;
    kept.learn(
        {item(Tolm::Kind::text, "cat"), item(Tolm::Kind::text, "caf\u00e9"), item(Tolm::Kind::text, "\u00e9t\u00e9 2")},
        "/home/alice/Workspace");
    expectRedacted(kept, {
                             {"Unknown category", "Unknown category"},
                             {"scatter, concat, cats, cat_1, 2cat", "scatter, concat, cats, cat_1, 2cat"},
                             {"Rejected: cat", "Rejected: <redacted>"},
                             {"the cat.", "the <redacted>."},
                             {R"({"prompt":"cat"})", R"({"prompt":"<redacted>"})"},
                             {"prompt=cat&n=1", "prompt=<redacted>&n=1"},
                             {"prompt=ca%74&n=1", "prompt=<redacted>&n=1"},
                             {"cat-like, (cat)", "<redacted>-like, (<redacted>)"},
                             {"caf\u00e9s and un caf\u00e9!", "caf\u00e9s and un <redacted>!"},
                             {"d\u00e9caf\u00e9", "d\u00e9caf\u00e9"},
                             {"\u00e9t\u00e9 2 \u00e9t\u00e9 20", "<redacted> \u00e9t\u00e9 20"},
                         });
}

// A provider that echoes the request in base64 gives away all it held: such a run goes whole when
// what it encodes holds a prompt, a path or a file URL, in either alphabet, padded or not, with
// its slashes escaped as JSON writes them. Other runs (plain text, media, ids) stay.
TEST(PrivateValues, AQuoteInBase64GoesWhole) {
    PrivateValues kept;
    kept.learn(
        {item(Tolm::Kind::text, "a red lighthouse"), item(Tolm::Kind::image, "file:///home/alice/My%20Files/a.png")},
        "/home/alice/Workspace");
    const auto encoded = [](std::string_view text) { return platform::base64Encode(text); };
    const auto urlSafe = [&](std::string_view text) {
        std::string out = encoded(text);
        std::ranges::replace(out, '+', '-');
        std::ranges::replace(out, '/', '_');
        while (out.ends_with('=')) out.pop_back();
        return out;
    };
    const std::string body = R"({"prompt":"a red lighthouse","n":1})";
    const std::string media("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x01\x00\xff\xfe", 22);
    std::string escapedSlashes = encoded("???" + body + "???");
    for (auto at = escapedSlashes.find('/'); at != std::string::npos; at = escapedSlashes.find('/', at + 2)) {
        escapedSlashes.insert(at, "\\");
    }
    ASSERT_NE(escapedSlashes.find("\\/"), std::string::npos);
    expectRedacted(kept, {
                             {"echo: " + encoded(body) + " (400)", "echo: <redacted> (400)"},
                             {"echo=" + urlSafe(body) + "&x", "echo=<redacted>&x"},
                             {R"({"raw":")" + encoded(R"({"image":"file:///tmp/other.png"})") + R"("})",
                              R"({"raw":"<redacted>"})"},
                             {"b64 " + encoded("read /home/bob/secret.txt failed"), "b64 <redacted>"},
                             {R"({"raw":")" + escapedSlashes + R"("})", R"({"raw":"<redacted>"})"},
                             {"echo: " + encoded("nothing private in this text at all"),
                              "echo: " + encoded("nothing private in this text at all")},
                             {"echo: " + encoded(media), "echo: " + encoded(media)},
                             {"id 0123456789abcdefABCDEF", "id 0123456789abcdefABCDEF"},
                         });
}

// Outside text of any shape: nothing crashes or hangs, nothing escapes a path's span, and a long
// run of path-like text costs one pass.
TEST(PrivateValues, HostileTextIsCleanedWithoutHarm) {
    PrivateValues kept;
    kept.learn({item(Tolm::Kind::text, std::string("nul\0byte prompt here, long enough", 33))}, "/");
    const std::string nul("a nul\0byte prompt here, long enough!", 36);
    EXPECT_EQ(kept.redact(nul), "a <redacted>!");
    EXPECT_EQ(kept.redact("\xff\xfe /x/\xc3 \\u12 %4 %"), "\xff\xfe <redacted> \\u12 %4 %");
    EXPECT_EQ(kept.redact("\\ud83c\\u"), "\\ud83c\\u");

    std::string slashes(200'000, '/');
    EXPECT_EQ(kept.redact(slashes), slashes);
    std::string spaced;
    while (spaced.size() < 200'000) spaced += " /a b/c";
    EXPECT_EQ(kept.redact(spaced).find("/a"), std::string::npos);
    // A prompt that repeats itself, quoted where it overlaps itself: it goes whole, and long ones
    // cost no more than short ones.
    PrivateValues repeating;
    repeating.learn(
        {item(Tolm::Kind::text, std::string(17, 'a') + "b"), item(Tolm::Kind::text, std::string(100'000, 'x') + "y")},
        "/");
    EXPECT_EQ(repeating.redact("echo: " + std::string(18, 'a') + "b."), "echo: <redacted>.");
    EXPECT_EQ(repeating.redact(std::string(300'000, 'x')), "<redacted>");

    const std::string quotes(100'000, '"');
    std::string opened;
    for (int i = 0; i < 20'000; ++i) opened += "\"/p ";
    EXPECT_EQ(kept.redact(quotes), quotes);
    EXPECT_EQ(kept.redact(opened).find("/p"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::generation
