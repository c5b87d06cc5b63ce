#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tamsel::canvas {

// Serves the canvas page (HTML, scripts, styles, fonts, icons) from the application's "web"
// resource folder under the "app-bundle" scheme. Workspace media never come through here: the
// loopback asset server streams those.
class WebAppSchemeHandler {
public:
    static constexpr std::string_view kScheme = "app-bundle";

    enum class FailureKind { invalidUrl, fileNotFound, readFailed };
    struct Failure {
        FailureKind kind;
        std::string relativePath;
        std::string detail;  // the read error's text for readFailed
    };
    struct Resolved {
        std::string relativePath;
        std::filesystem::path file;
        std::string mimeType;
    };

    // resourceRoot holds the application's resources; webAppSubdirectory names the folder served.
    WebAppSchemeHandler(std::filesystem::path resourceRoot, std::string webAppSubdirectory);

    // Maps a request URL to a file inside the served folder. Percent-decoded path, no query or
    // fragment, host ignored; an empty path or one without extension gets "index.html". A path
    // that would leave the folder ("..", symlinks out) is answered as not found.
    [[nodiscard]] std::expected<Resolved, Failure> resolve(std::string_view url) const;

    // MIME type by the file's extension, case-insensitive; unknown or none: application/octet-stream.
    static std::string mimeType(const std::filesystem::path& file);

    // Registers the scheme on the context, as secure and CORS-enabled so that module scripts and the
    // page's own fetches load. The handler must outlive the context.
    void install(WebKitWebContext* context);

    // Answers one request completely before returning.
    void start(WebKitURISchemeRequest* request) const;

    const std::filesystem::path& webFolder() const { return webFolder_; }

private:
    std::filesystem::path webFolder_;
    std::string webAppSubdirectory_;
};

}  // namespace tamsel::canvas
