#pragma once
// Free-standing helpers several subsystems share: content-addressed cache keys, folder and file
// operations that tolerate existing items, escaping for JavaScript string literals, a fallback for
// blank text and the plain-text rendering of an HTTP request for a job folder's captures.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_file.hpp"

namespace tamsel::platform {

// SHA-256 (64 lower-case hex digits) of namespace, "v" + version and the parts joined with "|".
std::string makeCacheKey(std::string_view keyNamespace, std::int64_t version,
                         const std::vector<std::string>& parts = {});

// Creates the folder and its missing parents; an existing folder is no error.
[[nodiscard]] std::expected<void, FileError> createDirectoryIfNeeded(const std::filesystem::path& folder);
// Removes a file or a whole folder when something is there; nothing there is no error.
[[nodiscard]] std::expected<void, FileError> removeItemIfExists(const std::filesystem::path& item);
// Creates the destination's folder, then copies the source there. False, with both items left
// as they were, when something already exists at the destination.
[[nodiscard]] std::expected<bool, FileError> copyItemCreatingParentFolder(const std::filesystem::path& source,
                                                                          const std::filesystem::path& destination);

// Escapes backslash, single quote, CR, LF, tab, U+0085, U+2028 and U+2029 so that the text can
// stand between single quotes in a script sent to the page. Double quotes are left alone.
std::string javaScriptEscaped(std::string_view text);

// The text itself (untrimmed), or the fallback when it holds only white space and line breaks, by
// the one rule of trimmedWhitespace (unicode.hpp): ill-formed UTF-8 is never white space.
std::string nonBlank(std::string_view text, std::string_view fallback);

// What a request capture needs to know of an HTTP request.
struct HttpRequestSummary {
    std::optional<std::string> method;
    std::optional<std::string> url;
    // In the order the request holds them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

inline constexpr std::string_view kRedactedHeaderValue = "<redacted>";

// True for the headers that carry credentials (the Authorization bearer, coupon bearers included,
// and x-goog-api-key), compared without regard to case. Their values never reach a file or a log.
bool isSecretHeader(std::string_view name);

// The request as HTTP/1.1 text: request line, headers (secrets redacted), an empty line, then the
// body when the content type is exactly "application/json", or a note saying why it is missing.
std::string debugText(const HttpRequestSummary& request);

}  // namespace tamsel::platform
