#include "platform/small_helpers.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::platform {

namespace fs = std::filesystem;

namespace {

FileError fileError(std::string operation, const fs::path& path, const std::error_code& error) {
    return FileError{std::move(operation), path, error.value()};
}

}  // namespace

std::string makeCacheKey(std::string_view keyNamespace, std::int64_t version, const std::vector<std::string>& parts) {
    std::string joined = fmt::format("{}|v{}", keyNamespace, version);
    for (const std::string& part : parts) {
        joined += '|';
        joined += part;
    }
    return sha256Hex(joined);
}

std::expected<void, FileError> createDirectoryIfNeeded(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return std::unexpected(fileError("create folder", folder, error));
    }
    return {};
}

std::expected<void, FileError> removeItemIfExists(const fs::path& item) {
    std::error_code error;
    fs::remove_all(item, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return std::unexpected(fileError("remove", item, error));
    }
    return {};
}

std::expected<bool, FileError> copyItemCreatingParentFolder(const fs::path& source, const fs::path& destination) {
    TAMSEL_TRY(createDirectoryIfNeeded(destination.parent_path()));
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error))) {
        return false;
    }
    if (fs::is_directory(source, error)) {
        fs::copy(source, destination, fs::copy_options::recursive, error);
    } else {
        // Without overwrite options the copy itself refuses a destination that appeared meanwhile.
        fs::copy_file(source, destination, fs::copy_options::none, error);
        if (error == std::errc::file_exists) {
            return false;
        }
    }
    if (error) {
        return std::unexpected(fileError("copy", source, error));
    }
    return true;
}

std::string javaScriptEscaped(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                result += "\\\\";
                continue;
            case '\'':
                result += "\\'";
                continue;
            case '\n':
                result += "\\n";
                continue;
            case '\r':
                result += "\\r";
                continue;
            case '\t':
                result += "\\t";
                continue;
            default:
                break;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("\xC2\x85")) {
            result += "\\u0085";
            ++i;
        } else if (rest.starts_with("\xE2\x80\xA8")) {
            result += "\\u2028";
            i += 2;
        } else if (rest.starts_with("\xE2\x80\xA9")) {
            result += "\\u2029";
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

std::string nonBlank(std::string_view text, std::string_view fallback) {
    return trimmedWhitespace(text).empty() ? std::string(fallback) : std::string(text);
}

bool isSecretHeader(std::string_view name) {
    return equalsIgnoringAsciiCase(name, "Authorization") || equalsIgnoringAsciiCase(name, "x-goog-api-key");
}

std::string debugText(const HttpRequestSummary& request) {
    std::string text = fmt::format("{} {} HTTP/1.1\n", request.method.value_or("POST"), request.url.value_or(""));
    std::optional<std::string_view> contentType;
    for (const auto& [name, value] : request.headers) {
        text += fmt::format("{}: {}\n", name, isSecretHeader(name) ? kRedactedHeaderValue : std::string_view(value));
        if (!contentType && equalsIgnoringAsciiCase(name, "content-type")) {
            contentType = value;
        }
    }
    text += '\n';
    if (!request.body) {
        return text;
    }
    if (contentType == std::string_view("application/json")) {
        text += isValidUtf8(*request.body) ? *request.body
                                           : std::string("[Could not produce UTF-8 representation of body]");
    } else {
        text += "[Request body was not JSON, so it was not included]";
    }
    return text;
}

}  // namespace tamsel::platform
