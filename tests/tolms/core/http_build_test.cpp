/*
 * Checks how HTTP requests and URLs are put together, without sending anything. Requests start
 * from a parsed URL and pass through modifiers, functions that take a request and return a changed
 * one, which can be chained with compose or, when a step may fail, with composeResults. The URL
 * tests look at escaping and at which texts are refused, with outside names as the main concern.
 * Body tests compare JSON and multipart bytes exactly, and the last ones cover the short type
 * names that also appear in encoding errors.
 */
#include "tolms/core/http.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/uuid.hpp"

namespace tolms {
namespace {

// For texts that parse. A failed EXPECT only records the problem and the result is dereferenced
// regardless, so refused texts are tested with HTTP::forURL directly. ASSERT is not possible here,
// as it needs a function that returns void.
URLRequest requestFor(std::string_view url) {
    auto request = HTTP::forURL(url);
    EXPECT_TRUE(request.has_value()) << url;
    return *request;
}

TEST(HTTPBuildTest, NewRequestHasDefaults) {
    const URLRequest request = requestFor("https://api.example.com/v1");
    EXPECT_EQ(request.url->absoluteString(), "https://api.example.com/v1");
    EXPECT_EQ(request.method(), "GET");
    // The method field stays empty and method() supplies "GET" on reading, so an unset method can
    // be told from an explicit one.
    EXPECT_FALSE(request.httpMethod.has_value());
    EXPECT_EQ(request.timeoutInterval, 60.0);
    EXPECT_EQ(request.cachePolicy, CachePolicy::useProtocolCachePolicy);
    EXPECT_TRUE(request.headers.empty());
    EXPECT_EQ(request.body, nullptr);
}

TEST(HTTPBuildTest, TextThatIsNoURLGivesInvalidURL) {
    for (const std::string text : {"", "not a url", "https://exa mple.com", "no-scheme.example.com/x", "http://[::1"}) {
        const auto request = HTTP::forURL(text);
        ASSERT_FALSE(request.has_value()) << text;
        // The refused text is carried in the error unchanged, which makes even the empty string
        // show up as "Invalid URL: " with nothing behind it.
        EXPECT_EQ(request.error(), HTTPError::invalidURL(text));
        EXPECT_EQ(request.error().message(), "Invalid URL: " + text);
    }
}

TEST(HTTPBuildTest, PathAppend) {
    struct Case {
        std::string base;
        std::vector<std::string> segments;
        std::string expected;
    };
    // Segments are joined with exactly one slash, whether the base ends in one, the segment starts
    // with one, or neither. Empty segments are skipped, so "", "tasks", "", "abc" adds /tasks/abc.
    // A slash inside a segment still separates, and an existing query or fragment stays at the
    // end. The input counts as raw text, so "50%" becomes 50%25.
    const std::vector<Case> cases = {
        {"https://api.example.com", {"models"}, "https://api.example.com/models"},
        {"https://api.example.com/v1", {"models"}, "https://api.example.com/v1/models"},
        {"https://api.example.com/v1/", {"models"}, "https://api.example.com/v1/models"},
        {"https://api.example.com/v1", {"/models"}, "https://api.example.com/v1/models"},
        {"https://api.example.com/", {"v1/ai/video/kling-v3"}, "https://api.example.com/v1/ai/video/kling-v3"},
        {"https://api.example.com/v1", {"", "tasks", "", "abc"}, "https://api.example.com/v1/tasks/abc"},
        {"https://api.example.com/v1", {""}, "https://api.example.com/v1"},
        {"https://api.example.com/v1?key=1", {"models"}, "https://api.example.com/v1/models?key=1"},
        {"https://api.example.com/v1#top", {"models"}, "https://api.example.com/v1/models#top"},
        // Outside text stays inside the path: it cannot start a query, a fragment or a new host.
        {"https://api.example.com/coupon", {"a b?c=d#e"}, "https://api.example.com/coupon/a%20b%3Fc=d%23e"},
        {"https://api.example.com/x", {"50%"}, "https://api.example.com/x/50%25"},
        {"https://api.example.com/x", {"caf\xC3\xA9"}, "https://api.example.com/x/caf%C3%A9"},
    };
    for (const Case& c : cases) {
        const URLRequest request = HTTP::path(c.segments)(requestFor(c.base));
        EXPECT_EQ(request.url->absoluteString(), c.expected) << c.base;
    }
    EXPECT_EQ(HTTP::path("a", "b")(requestFor("https://h")).url->absoluteString(), "https://h/a/b");
    // No URL, nothing to change.
    URLRequest withoutURL;
    EXPECT_EQ(HTTP::path("models")(withoutURL), withoutURL);
    EXPECT_EQ(HTTP::authQuery("k", "key")(withoutURL), withoutURL);
}

// Unlike HTTP::path, appendingPathSegment treats its argument as one name: a slash is escaped to
// %2F and cannot open a further level.
TEST(HTTPBuildTest, PathSegmentStaysOneSegment) {
    const URL base = *URL::parse("https://api.example.com/v1");
    const std::pair<std::string, std::string> cases[] = {
        {"proj-a", "https://api.example.com/v1/proj-a"},
        {"a/../b", "https://api.example.com/v1/a%2F..%2Fb"},
        {"/leading", "https://api.example.com/v1/%2Fleading"},
        {"x?y#z", "https://api.example.com/v1/x%3Fy%23z"},
        {"example.com:proj", "https://api.example.com/v1/example.com:proj"},
        {"", "https://api.example.com/v1"},
        // A dot segment would step out of (or stay in) the folder once a parser resolves it.
        {".", "https://api.example.com/v1/%2E"},
        {"..", "https://api.example.com/v1/%2E%2E"},
        {"...", "https://api.example.com/v1/..."},
    };
    for (const auto& [segment, expected] : cases) {
        const URL appended = base.appendingPathSegment(segment);
        EXPECT_EQ(appended.absoluteString(), expected) << segment;
        // path() decodes, so %2E%2E reads as ".." again. The escape keeps the dots from being
        // resolved as a step up, without losing the name.
        if (segment == "." || segment == "..") {
            EXPECT_EQ(appended.path(), "/v1/" + segment) << "the segment itself is kept";
        }
    }
    EXPECT_EQ(URL::parse("https://h/")->appendingPathSegment("a").absoluteString(), "https://h/a");
}

TEST(URLTest, AnOutsideNameIsOneItemNeverTheFolderItself) {
    const URL tasks = *URL::parse("https://api.example.com/v1/tasks");
    // The empty name is where this differs from appendingPathSegment, which returns the base
    // itself. Here it gives no URL, so a request meant for one task cannot end up addressing the
    // whole tasks folder.
    const std::pair<std::string, std::optional<std::string>> names[] = {
        {"task-1", "https://api.example.com/v1/tasks/task-1"},
        {".", "https://api.example.com/v1/tasks/%2E"},
        {"..", "https://api.example.com/v1/tasks/%2E%2E"},
        {"a/../b?c#d", "https://api.example.com/v1/tasks/a%2F..%2Fb%3Fc%23d"},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : names) {
        const auto url = tasks.appendingIdentifier(name);
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, expected) << name;
    }
    const URL root = *URL::parse("https://api.example.com/v1beta");
    // Here slashes do separate, and the parts are escaped one at a time: ".." between two slashes
    // becomes %2E%2E. An empty part, whether from a leading, doubled or trailing slash, refuses
    // the whole path.
    const std::pair<std::string, std::optional<std::string>> paths[] = {
        {"models/veo/operations/abc", "https://api.example.com/v1beta/models/veo/operations/abc"},
        {"models/../files", "https://api.example.com/v1beta/models/%2E%2E/files"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"models//abc", std::nullopt},
        {"models/abc/", std::nullopt},
    };
    for (const auto& [path, expected] : paths) {
        const auto url = root.appendingIdentifierPath(path);
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, expected) << path;
    }
}

TEST(URLTest, TheShownFormLeavesOutQueryAndFragment) {
    // The text is cut at the first plain ? or #, so a token in the query or fragment does not
    // reach what is shown. An escaped %3F belongs to the path and stays.
    const std::pair<std::string, std::string> cases[] = {
        {"https://cdn.example.com/out/picture.png?_jwt=signed.token&x=1", "https://cdn.example.com/out/picture.png"},
        {"https://cdn.example.com/out/?_jwt=signed#part", "https://cdn.example.com/out/"},
        {"https://cdn.example.com?_jwt=signed", "https://cdn.example.com"},
        {"https://cdn.example.com/a#token", "https://cdn.example.com/a"},
        {"https://cdn.example.com/a%3Fb.png", "https://cdn.example.com/a%3Fb.png"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(URL::parse(text)->displayString(), shown) << text;
    }
}

TEST(URLTest, RefusesControlCharactersAnywhere) {
    using namespace std::string_literals;
    for (const std::string& text : {"https://h/a\0b"s, "https://h\0.evil/x"s, "https://h/a\tb"s, "https://h/a\rb"s,
                                    "https://h/\x7F"s, "https://h/a?q=\n"s, "https://h/a#\x01"s}) {
        // Prints control characters in escaped form, so a failure message stays readable.
        EXPECT_FALSE(URL::parse(text).has_value()) << testing::PrintToString(text);
        EXPECT_FALSE(HTTP::forURL(text).has_value());
    }
    EXPECT_TRUE(URL::parse("https://h/caf\xC3\xA9").has_value()) << "non-ASCII is no control character";
}

TEST(URLTest, ARefusedPathIsNotAnEmptyOne) {
    EXPECT_EQ(URL::parse("https://h/a%20b.png")->path(), "/a b.png");
    // A URL without a path reads as "/", which keeps an empty optional free to mean a refused
    // path.
    EXPECT_EQ(URL::parse("https://h")->path(), "/");
    EXPECT_EQ(URL::parse("file:///pictures/x%2Fy")->path(), "/pictures/x/y");
    for (const std::string text : {"https://h/a%00b", "file:///pictures/a%0Ab", "file:///pictures/%1F"}) {
        // The URL itself parses, because the text holds only an escape. The control character
        // appears on decoding, and then path() gives nothing while pathExtension() falls back to
        // an empty text.
        EXPECT_EQ(URL::parse(text)->path(), std::nullopt) << text;
        EXPECT_EQ(URL::parse(text)->pathExtension(), "") << text;
    }
}

// The path's segments as the request goes out: libcurl resolves plain dot segments before
// sending, escaped ones and escaped slashes stay inside their segment.
TEST(URLTest, PathSegmentsAreThoseThatAreSent) {
    using Segments = std::vector<std::string>;
    // A missing path counts as one empty segment, and a trailing slash adds an empty one at the
    // end. In the dot case x and videos are removed by the two ".." and "." disappears, which
    // leaves v1, chat, completions. Escaped dots and slashes are decoded only after the split, so
    // "b%2Fc" is the single segment "b/c". A bad escape such as %zz gives no list at all.
    const std::pair<std::string, std::optional<Segments>> cases[] = {
        {"https://h/v1/chat/completions?x=/y#z", Segments{"v1", "chat", "completions"}},
        {"https://h", Segments{""}},
        {"https://h/v1/models/", Segments{"v1", "models", ""}},
        {"https://h/v1/videos/x/../../chat/./completions", Segments{"v1", "chat", "completions"}},
        {"https://h/a/%2E%2E/b%2Fc/d%20e", Segments{"a", "..", "b/c", "d e"}},
        {"https://h/a%00b", std::nullopt},
        {"https://h/a/%zz", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<URL> url = URL::parse(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->pathSegments(), expected) << text;
    }
}

TEST(HTTPBuildTest, QueryAppendKeepsExistingItemsAndEncodes) {
    struct Case {
        std::string base;
        std::string key;
        std::string expected;
    };
    // The separator depends on what is there: "?" without a query, "&" after an existing item, and
    // nothing after a bare "?". The item goes in front of a fragment. In the key, & = # and the
    // space are escaped, so one key cannot turn into several items.
    const std::vector<Case> cases = {
        {"https://h/v1/models", "abc", "https://h/v1/models?key=abc"},
        {"https://h/v1/models?pageSize=5", "abc", "https://h/v1/models?pageSize=5&key=abc"},
        {"https://h/v1/models?", "abc", "https://h/v1/models?key=abc"},
        {"https://h/v1/models#frag", "abc", "https://h/v1/models?key=abc#frag"},
        {"https://h/v1", "a&b=c#d e", "https://h/v1?key=a%26b%3Dc%23d%20e"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTP::authQuery(c.key, "key")(requestFor(c.base)).url->absoluteString(), c.expected);
    }
}

TEST(HTTPBuildTest, HeadersAreCaseInsensitiveAndReplaced) {
    const URLRequest request = HTTP::compose(HTTP::header("X-Api-Key", "one"), HTTP::header("x-api-key", "two"),
                                             HTTP::contentType("text/plain"), HTTP::jsonContentType(),
                                             HTTP::authBearer("tok"), HTTP::authHeader("secret", "X-Goog-Api-Key"),
                                             HTTP::method("PATCH"), HTTP::timeout(5))(requestFor("https://h"));
    // Six header modifiers leave four entries: the two spellings of X-Api-Key share one, and so do
    // the two content types. The later value wins, "two" over "one" and JSON over plain text.
    EXPECT_EQ(request.headers.entries().size(), 4u);
    EXPECT_EQ(request.headers.value("X-API-KEY"), "two");
    EXPECT_EQ(request.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer tok");
    EXPECT_EQ(request.headers.value("x-goog-api-key"), "secret");
    EXPECT_EQ(request.method(), "PATCH");
    EXPECT_EQ(request.timeoutInterval, 5.0);
}

TEST(HTTPBuildTest, ComposeAppliesInOrder) {
    const auto request = HTTP::compose(HTTP::path("a"), HTTP::path("b"), HTTP::header("X", "1"),
                                       HTTP::header("X", "2"))(requestFor("https://h"));
    // Reading /a/b and not /b/a shows that the modifiers run from left to right, which is also why
    // the second value of X remains.
    EXPECT_EQ(request.url->absoluteString(), "https://h/a/b");
    EXPECT_EQ(request.headers.value("X"), "2");
    const URLRequest untouched = requestFor("https://h");
    // With no modifiers the composed function hands the request back unchanged.
    EXPECT_EQ(HTTP::compose()(untouched), untouched);
}

TEST(HTTPBuildTest, ComposeResultsStopsAtFirstFailure) {
    int thirdCalls = 0;
    const ResultModifier first = [](URLRequest r) -> RequestResult { return HTTP::path("x")(std::move(r)); };
    const ResultModifier failing = [](URLRequest) -> RequestResult {
        return std::unexpected(HTTPError::encodingFailed("second"));
    };
    // Counts its calls, since the returned error alone would not show whether a step after the
    // failure still ran.
    const ResultModifier third = [&](URLRequest r) -> RequestResult {
        ++thirdCalls;
        return r;
    };
    const auto failed = HTTP::composeResults({first, failing, third})(requestFor("https://h"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), HTTPError::encodingFailed("second"));
    EXPECT_EQ(thirdCalls, 0);

    // The same third step now runs once, so the count of 0 above came from the failure and not
    // from a step that is never reached.
    const auto passed = HTTP::composeResults({first, third})(requestFor("https://h"));
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->url->absoluteString(), "https://h/x");
    EXPECT_EQ(thirdCalls, 1);
}

struct Payload {
    std::string prompt;
    double strength = 0;
    std::optional<std::string> url;
};

// The parameter carries just the type, so no Payload object is needed. Argument-dependent lookup
// also searches the namespace of Payload, so an unqualified call can find this function here. A
// new member of Payload needs an entry in this tuple too.
constexpr auto jsonFields(std::type_identity<Payload>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &Payload::prompt), field("strength", &Payload::strength),
                      field("url", &Payload::url)};
}

TEST(HTTPBuildTest, JsonBody) {
    const auto request = HTTP::jsonBody(Payload{"a \"cat\"", 0.5, "https://x/y"})(requestFor("https://h"));
    ASSERT_TRUE(request.has_value());
    // The keys come in the order of the jsonFields tuple. Quotes are escaped, and slashes are
    // written as \/ as well, so the URL looks different from the input although it decodes to the
    // same text.
    EXPECT_EQ(*request->body, R"({"prompt":"a \"cat\"","strength":0.5,"url":"https:\/\/x\/y"})");
    EXPECT_EQ(request->headers.value("Content-Type"), "application/json; charset=utf-8");

    // JSON has no notation for NaN, so encoding must fail; the modifier then returns an error and
    // no request with a partial body.
    const auto failed =
        HTTP::jsonBody(Payload{"p", std::numeric_limits<double>::quiet_NaN(), {}})(requestFor("https://h"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), HTTPError::Kind::encodingFailed);
    // The type is named without its namespaces, in the form that unqualifiedTypeName gives.
    EXPECT_TRUE(failed.error().reason().starts_with("Failed to encode Payload: ")) << failed.error().reason();
}

TEST(HTTPBuildTest, MultipartBodyBytes) {
    const std::string boundary = "B0UND";
    // The length of 11 is needed because the data starts with a zero byte, which would otherwise
    // end the string at once. It counts \x00, \xFF, CR, LF, two dashes and the five characters of
    // B0UND. The data looks like a delimiter on purpose, to show that file bytes are copied as
    // they are.
    const std::string binary("\x00\xFF\r\n--B0UND", 11);
    const auto request = HTTP::multipartBody({HTTP::MultipartPart::field("prompt", "a cat"),
                                              HTTP::MultipartPart::file("image", "in put.png", "image/png", binary)},
                                             boundary)(requestFor("https://h"));
    const std::string expected =
        "--B0UND\r\n"
        "Content-Disposition: form-data; name=\"prompt\"\r\n"
        "\r\n"
        "a cat\r\n"
        "--B0UND\r\n"
        "Content-Disposition: form-data; name=\"image\"; filename=\"in put.png\"\r\n"
        "Content-Type: image/png\r\n"
        "\r\n" +
        binary +
        "\r\n"
        "--B0UND--\r\n";
    // Compared byte for byte, including the CRLF line ends and the blank line between a part's
    // headers and its content. The file part has a Content-Type line and the plain field has none.
    EXPECT_EQ(*request.body, expected);
    EXPECT_EQ(request.headers.value("Content-Type"), "multipart/form-data; boundary=B0UND");

    // Without parts, only the closing delimiter with its two trailing dashes is left.
    EXPECT_EQ(*HTTP::multipartBody({}, boundary)(requestFor("https://h")).body, "--B0UND--\r\n");
}

TEST(HTTPBuildTest, MultipartFileUsesAFreshUUIDBoundary) {
    // Both calls get the same arguments, so a difference between the two content types can come
    // only from the boundary.
    const auto a = HTTP::multipartFile("file", "a.jpg", "image/jpeg", "xyz")(requestFor("https://h"));
    const auto b = HTTP::multipartFile("file", "a.jpg", "image/jpeg", "xyz")(requestFor("https://h"));
    const std::string prefix = "multipart/form-data; boundary=";
    const std::string typeA = *a.headers.value("Content-Type");
    const std::string typeB = *b.headers.value("Content-Type");
    ASSERT_TRUE(typeA.starts_with(prefix));
    // What follows the prefix is the generated boundary; it is reused below to rebuild the
    // expected body.
    const std::string boundary = typeA.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 36u);
    EXPECT_TRUE(tamsel::platform::Uuid::parse(boundary).has_value());
    // Parsing and printing gives back the same 36 characters, so the boundary is already in the
    // form that Uuid::text() writes.
    EXPECT_EQ(tamsel::platform::Uuid::parse(boundary)->text(), boundary);  // upper case
    EXPECT_NE(typeA, typeB);
    // The boundary in the header must be the one used in the body, or the receiver could not split
    // the parts.
    EXPECT_EQ(*a.body,
              HTTP::multipartBytes({HTTP::MultipartPart::file("file", "a.jpg", "image/jpeg", "xyz")}, boundary));
}

// Exists for its name: it gives the test below a template type to nest inside other types.
template <class T>
struct Envelope {
    T data;
};

TEST(HTTPBuildTest, TypeNamesAreUnqualified) {
    EXPECT_EQ(unqualifiedTypeName<Payload>(), "Payload");
    EXPECT_EQ(unqualifiedTypeName<int>(), "int");
    EXPECT_EQ(unqualifiedTypeName<Envelope<Payload>>(), "Envelope<Payload>");
    // Qualifiers are removed at each level, not just in front: std:: goes from pair, and the
    // namespaces go from Payload and from the nested Envelope.
    EXPECT_EQ((unqualifiedTypeName<std::pair<Payload, Envelope<int>>>()), "pair<Payload, Envelope<int>>");
}

// The names come from the compiler's text for a function; GCC and Clang word it differently.
TEST(HTTPBuildTest, TypeNamesReadTheSameFromEitherCompilersSignature) {
    // Fixed signature texts let one build test both wordings. In the GCC form the type ends at the
    // semicolon before the std::string note, in the Clang form at the closing bracket. Anonymous
    // namespaces are spelled {anonymous} in one and (anonymous namespace) in the other, and "> >"
    // must come out as ">>", so the names are the same under either compiler.
    const std::pair<const char*, const char*> cases[] = {
        {"std::string tolms::unqualifiedTypeName() [with T = {anonymous}::Payload; std::string = "
         "std::__cxx11::basic_string<char>]",
         "Payload"},
        {"std::string tolms::unqualifiedTypeName() [T = (anonymous namespace)::Payload]", "Payload"},
        {"std::string tolms::unqualifiedTypeName() [with T = std::pair<{anonymous}::Payload, "
         "{anonymous}::Envelope<int> >; std::string = std::__cxx11::basic_string<char>]",
         "pair<Payload, Envelope<int>>"},
        {"std::string tolms::unqualifiedTypeName() [T = std::pair<(anonymous namespace)::Payload, "
         "(anonymous namespace)::Envelope<int>>]",
         "pair<Payload, Envelope<int>>"},
        {"std::string tolms::unqualifiedTypeName() [T = tolms::WavespeedResponse<tolms::WavespeedTaskData>]",
         "WavespeedResponse<WavespeedTaskData>"},
    };
    for (const auto& [signature, expected] : cases) {
        // Calls the text step directly, so the outcome does not depend on the compiler that builds
        // the test.
        EXPECT_EQ(detail::unqualifiedFromSignature(signature), expected) << signature;
    }
}

}  // namespace
}  // namespace tolms
