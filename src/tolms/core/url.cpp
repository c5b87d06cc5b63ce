#include "tolms/core/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/ascii_text.hpp"
#include "platform/number_text.hpp"
#include "platform/percent_encoding.hpp"

namespace tolms {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

UrlHandle parseHandle(std::string_view text) {
    UrlHandle handle(curl_url());
    if (!handle) {
        return nullptr;
    }
    const std::string copy(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

std::optional<std::string> part(const std::string& text, CURLUPart which, unsigned flags = 0) {
    const UrlHandle handle = parseHandle(text);
    if (!handle) {
        return std::nullopt;
    }
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string result(value);
    curl_free(value);
    return result;
}

using tamsel::platform::isUnreservedURLCharacter;
using tamsel::platform::percentEncoded;

bool isSubDelimiter(unsigned char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// The end of scheme://authority, where the path begins.
std::size_t pathStart(const std::string& text) {
    const std::size_t schemeEnd = text.find(':');
    if (schemeEnd == std::string::npos) {
        return text.size();
    }
    std::size_t at = schemeEnd + 1;
    if (text.compare(at, 2, "//") == 0) {
        at = text.find_first_of("/?#", at + 2);
        if (at == std::string::npos) {
            return text.size();
        }
    }
    return at;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // libcurl reads the text only up to a NUL, and the text is what a request shows: both must be
    // the same URL.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (text.empty() || std::ranges::any_of(text, isControl) || !parseHandle(text)) {
        return std::nullopt;
    }
    return URL(std::string(text));
}

std::string URL::scheme() const {
    return part(text_, CURLUPART_SCHEME).value_or("");
}

std::string URL::host() const {
    return tamsel::platform::asciiLowercased(part(text_, CURLUPART_HOST).value_or(""));
}

std::optional<int> URL::port() const {
    const auto text = part(text_, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!text) {
        return std::nullopt;
    }
    const auto value = tamsel::platform::parseInt64(*text);
    if (!value || *value < 0 || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

bool URL::hasUserInfo() const {
    return part(text_, CURLUPART_USER).has_value() || part(text_, CURLUPART_PASSWORD).has_value();
}

bool URL::sameOrigin(const URL& other) const {
    return scheme() == other.scheme() && host() == other.host() && port() == other.port();
}

namespace {

bool isPathCharacter(unsigned char c) {
    return isUnreservedURLCharacter(c) || isSubDelimiter(c) || c == ':' || c == '@';
}

// The URL text with `encoded` (already percent-encoded) added to the path, one "/" between them.
std::string withPathAdded(const std::string& text, std::string_view encoded) {
    const std::size_t start = pathStart(text);
    const std::size_t end = text.find_first_of("?#", start);
    const std::size_t pathEnd = end == std::string::npos ? text.size() : end;
    std::string current = text.substr(start, pathEnd - start);
    if (!current.empty() && current.back() == '/') {
        while (!encoded.empty() && encoded.front() == '/') {
            encoded.remove_prefix(1);
        }
    } else if (encoded.empty() || encoded.front() != '/') {
        current.push_back('/');
    }
    current += encoded;
    return text.substr(0, start) + current + text.substr(pathEnd);
}

}  // namespace

URL URL::appendingPath(std::string_view path) const {
    if (path.empty()) {
        return *this;
    }
    const std::string encoded = percentEncoded(path, [](unsigned char c) { return isPathCharacter(c) || c == '/'; });
    auto url = parse(withPathAdded(text_, encoded));
    return url ? *url : *this;
}

URL URL::appendingPathSegment(std::string_view segment) const {
    if (segment.empty()) {
        return *this;
    }
    const std::string encoded = segment == "."    ? std::string("%2E")
                                : segment == ".." ? std::string("%2E%2E")
                                                  : percentEncoded(segment, isPathCharacter);
    auto url = parse(withPathAdded(text_, encoded));
    return url ? *url : *this;
}

URL URL::appendingPathSegments(std::string_view path) const {
    URL url = *this;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        url = url.appendingPathSegment(path.substr(start, end - start));
        start = end + 1;
    }
    return url;
}

std::optional<URL> URL::appendingIdentifier(std::string_view name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    const URL url = appendingPathSegment(name);
    // appendingPathSegment keeps the URL as it was when the result would not parse.
    return url == *this ? std::nullopt : std::optional(url);
}

std::optional<URL> URL::appendingIdentifierPath(std::string_view path) const {
    std::optional<URL> url = *this;
    std::size_t start = 0;
    while (url && start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        url = url->appendingIdentifier(path.substr(start, end - start));
        start = end + 1;
    }
    return url;
}

std::string URL::displayString() const {
    const std::size_t end = text_.find_first_of("?#", pathStart(text_));
    return end == std::string::npos ? text_ : text_.substr(0, end);
}

URL URL::appendingQueryItem(std::string_view name, std::string_view value) const {
    const auto keep = [](unsigned char c) {
        return isUnreservedURLCharacter(c) || c == '!' || c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' ||
               c == ',' || c == ';' || c == ':' || c == '@' || c == '/' || c == '?';
    };
    const std::size_t fragment = text_.find('#', pathStart(text_));
    std::string head = text_.substr(0, fragment);
    const std::string tail = fragment == std::string::npos ? "" : text_.substr(fragment);
    const std::size_t query = head.find('?', pathStart(text_));
    if (query == std::string::npos) {
        head.push_back('?');
    } else if (query + 1 < head.size()) {
        head.push_back('&');
    }
    head += percentEncoded(name, keep) + "=" + percentEncoded(value, keep);
    auto url = parse(head + tail);
    return url ? *url : *this;
}

std::optional<std::string> URL::path() const {
    const UrlHandle handle = parseHandle(text_);
    if (!handle) {
        return std::nullopt;
    }
    char* value = nullptr;
    const CURLUcode code = curl_url_get(handle.get(), CURLUPART_PATH, &value, CURLU_URLDECODE);
    if (code != CURLUE_OK) {
        return std::nullopt;
    }
    if (value == nullptr) {
        return std::string();
    }
    std::string result(value);
    curl_free(value);
    return result;
}

std::optional<std::vector<std::string>> URL::pathSegments() const {
    const std::optional<std::string> raw = part(text_, CURLUPART_PATH);
    if (!raw) {
        return std::nullopt;
    }
    std::string_view rest(*raw);
    if (rest.starts_with('/')) {
        rest.remove_prefix(1);
    }
    std::vector<std::string> segments;
    while (true) {
        const std::size_t slash = rest.find('/');
        std::optional<std::string> segment = tamsel::platform::percentDecode(rest.substr(0, slash));
        if (!segment) {
            return std::nullopt;
        }
        segments.push_back(std::move(*segment));
        if (slash == std::string_view::npos) {
            return segments;
        }
        rest.remove_prefix(slash + 1);
    }
}

std::string URL::pathExtension() const {
    const std::string full = path().value_or("");
    const std::size_t slash = full.find_last_of('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(full) : std::string_view(full).substr(slash + 1);
    const std::size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(last.substr(dot + 1));
}

}  // namespace tolms
