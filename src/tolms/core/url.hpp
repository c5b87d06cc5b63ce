#pragma once

// An absolute URL as the provider library sends it. The text is kept as given (no normalisation),
// so a request shows the provider exactly the URL its adapter built; libcurl's URL parser decides
// what is a URL and answers questions about its parts.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolms {

class URL {
public:
    // An absolute URL with a scheme; white space, control characters (NUL included) and anything
    // else libcurl's parser refuses give nothing.
    static std::optional<URL> parse(std::string_view text);

    const std::string& absoluteString() const { return text_; }

    // Lower-case scheme ("https"), host as written (lower-cased), and the port: the explicit one or
    // the scheme's default (443 for https, 80 for http).
    std::string scheme() const;
    std::string host() const;
    std::optional<int> port() const;
    // Whether a user name or password stands before the host ("https://user:pw@host/"), even an
    // empty one.
    bool hasUserInfo() const;

    // The path, percent-decoded ("/a b.png"); empty when the URL has none, and nothing when it
    // cannot be decoded to a usable text (an escaped NUL or control character, "%00").
    std::optional<std::string> path() const;
    // The path as it is sent, split at "/" after its leading one, each segment percent-decoded
    // ("/v1/a%2Fb" gives "v1", "a/b"; "/" gives one empty segment). libcurl resolves "." and ".."
    // segments before sending, so they are resolved here too; escaped ones ("%2E%2E") stay, as a
    // server may still read them as steps. Nothing when a segment cannot be decoded to a usable
    // text.
    std::optional<std::vector<std::string>> pathSegments() const;
    // The extension of the path's last component, without its dot and as written ("png",
    // "JPG"); empty when it has none (a leading dot, as in ".hidden", starts no extension).
    std::string pathExtension() const;
    bool isFileURL() const { return scheme() == "file"; }

    // Scheme, host and port all equal: the same server as far as credentials are concerned.
    bool sameOrigin(const URL& other) const;

    // The path with `path` appended: a "/" is put between them when needed, slashes inside `path`
    // make further segments, and characters that may not stand in a path ("?", "#", space, "%",
    // non-ASCII ...) are percent-encoded, so outside text cannot change the query or the host. An
    // empty `path` gives the URL unchanged.
    URL appendingPath(std::string_view path) const;

    // The path with one more segment: the same, except that "/" is percent-encoded too, so that the
    // text stays one segment whatever it holds; "." and ".." become "%2E" and "%2E%2E", which no
    // URL parser resolves as a step within or out of the folder.
    URL appendingPathSegment(std::string_view segment) const;
    // The same for a name from outside (an id a reply gave, a code the user typed), which must name
    // one item: nothing for an empty name, which would leave the URL naming the folder itself (the
    // list of every task, say) instead of an item in it.
    std::optional<URL> appendingIdentifier(std::string_view name) const;
    // The text split at "/" and each piece appended as one segment (empty pieces skipped): a name
    // from outside ("models/veo/operations/abc") keeps its levels but cannot step out of the URL's
    // path with "..", nor reach the query.
    URL appendingPathSegments(std::string_view path) const;
    // The same for a name from outside of several levels ("models/veo/operations/abc"): nothing
    // when the name or any of its levels is empty.
    std::optional<URL> appendingIdentifierPath(std::string_view path) const;

    // The URL with the query item name=value added after the existing ones (percent-encoded, so a
    // value holding "&", "=" or "#" stays one value).
    URL appendingQueryItem(std::string_view name, std::string_view value) const;

    // The URL as a text may show or keep it: without its query and fragment, which may carry a
    // token (a signed download address) that no file, log line or message may hold.
    std::string displayString() const;

    friend bool operator==(const URL&, const URL&) = default;
    friend auto operator<=>(const URL&, const URL&) = default;

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace tolms
