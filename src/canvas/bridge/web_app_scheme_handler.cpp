#include "canvas/bridge/web_app_scheme_handler.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <utility>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "platform/media_types.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "WebAppSchemeHandler"};
    return instance;
}

GQuark schemeErrorDomain() {
    return g_quark_from_static_string("WebAppSchemeHandlerError");
}
// The URL-loading error domain of the page's platform; -1100 means "file does not exist".
GQuark urlErrorDomain() {
    return g_quark_from_static_string("NSURLErrorDomain");
}
constexpr int kFileDoesNotExist = -1100;

// Extension of the last path component, as the page's platform reads it: no extension for
// "name", ".hidden" or "name.".
std::string pathExtension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
    return std::string(last.substr(dot + 1));
}

bool isInside(const fs::path& folder, const fs::path& candidate) {
    const auto [folderEnd, candidateIt] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    return folderEnd == folder.end();
}

}  // namespace

WebAppSchemeHandler::WebAppSchemeHandler(fs::path resourceRoot, std::string webAppSubdirectory)
    : webFolder_(std::move(resourceRoot) / webAppSubdirectory), webAppSubdirectory_(std::move(webAppSubdirectory)) {}

std::string WebAppSchemeHandler::mimeType(const fs::path& file) {
    const std::string extension = platform::asciiLowercased(pathExtension(file.generic_string()));
    // The page's scripts go out under the type the web view has always been given for them.
    if (extension == "js" || extension == "mjs") {
        return "application/javascript";
    }
    return std::string(platform::mimeTypeForExtension(extension).value_or("application/octet-stream"));
}

std::expected<WebAppSchemeHandler::Resolved, WebAppSchemeHandler::Failure> WebAppSchemeHandler::resolve(
    std::string_view url) const {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return std::unexpected(Failure{FailureKind::invalidUrl, {}, {}});
    }
    std::string relativePath = g_uri_get_path(uri);
    g_uri_unref(uri);

    if (!relativePath.empty() && relativePath.front() == '/') relativePath.erase(0, 1);
    if (relativePath.empty()) {
        relativePath = "index.html";
    } else if (pathExtension(relativePath).empty()) {
        if (relativePath.back() != '/') relativePath += '/';
        relativePath += "index.html";
    }

    // The page may only ever see its own folder: resolve symlinks and "..", then check the result
    // is still inside.
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(webFolder_, ec);
    const fs::path candidate = fs::weakly_canonical(webFolder_ / fs::path(relativePath), ec);
    if (ec || relativePath.find('\0') != std::string::npos || !isInside(folder, candidate) ||
        !fs::is_regular_file(candidate, ec)) {
        return std::unexpected(Failure{FailureKind::fileNotFound, relativePath, {}});
    }
    return Resolved{relativePath, candidate, mimeType(candidate)};
}

void WebAppSchemeHandler::install(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(
        context, std::string(kScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<const WebAppSchemeHandler*>(self)->start(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
}

void WebAppSchemeHandler::start(WebKitURISchemeRequest* request) const {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr) {
        GError* error = g_error_new_literal(schemeErrorDomain(), 0, "Invalid URL");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto resolved = resolve(uri);
    if (!resolved) {
        const Failure& failure = resolved.error();
        GError* error = nullptr;
        if (failure.kind == FailureKind::invalidUrl) {
            error = g_error_new_literal(schemeErrorDomain(), 0, "Invalid URL");
        } else {
            logger().error("WebAppSchemeHandler: File not found - " + webAppSubdirectory_ + "/" + failure.relativePath);
            error = g_error_new_literal(urlErrorDomain(), kFileDoesNotExist, "The requested file does not exist.");
        }
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    logger().debug(std::string("WebAppSchemeHandler: Request for ") + uri +
                   ", relativePath: " + resolved->relativePath);

    auto contents = platform::readFile(resolved->file);
    if (!contents) {
        const std::string message = contents.error().message();
        logger().error("WebAppSchemeHandler: Error loading file data - " + message);
        GError* readError =
            g_error_new_literal(G_FILE_ERROR, g_file_error_from_errno(contents.error().code), message.c_str());
        webkit_uri_scheme_request_finish_error(request, readError);
        g_error_free(readError);
        return;
    }
    const auto length = contents->size();
    GBytes* bytes = g_bytes_new(contents->data(), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, resolved->mimeType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    logger().debug("WebAppSchemeHandler: Successfully served " + resolved->relativePath);
}

}  // namespace tamsel::canvas
