#include "canvas/bridge/web_app_scheme_handler.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using testing::TempDir;
using Kind = WebAppSchemeHandler::FailureKind;

class WebAppSchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.writeFile("web/index.html", "<html></html>");
        root.writeFile("web/editor/index.html", "editor");
        root.writeFile("web/assets/app.js", "js");
        root.writeFile("web/assets/LOGO.PNG", "png");
        root.writeFile("web/assets/font.woff2", "w2");
        root.writeFile("web/assets/font.woff", "w1");
        root.writeFile("web/assets/data.bin", "bin");
        root.writeFile("web/README", "no extension");
        root.writeFile("secret.txt", "outside the web folder");
        std::filesystem::create_symlink(root / "secret.txt", root / "web/link.txt");
    }

    TempDir root;
    WebAppSchemeHandler handler{root.path(), "web"};
};

TEST_F(WebAppSchemeHandlerTest, ServesFilesOfTheWebFolder) {
    struct Case {
        const char* url;
        const char* relativePath;
        const char* mimeType;
    };
    const Case cases[] = {
        {"app-bundle://app/index.html", "index.html", "text/html"},
        {"app-bundle://app/", "index.html", "text/html"},
        {"app-bundle://app", "index.html", "text/html"},
        {"app-bundle://app/editor", "editor/index.html", "text/html"},
        {"app-bundle://app/editor/", "editor/index.html", "text/html"},
        {"app-bundle://app/assets/app.js?v=2#top", "assets/app.js", "application/javascript"},
        {"app-bundle://other-host/assets/app.js", "assets/app.js", "application/javascript"},
        {"app-bundle://app/assets/%61pp.js", "assets/app.js", "application/javascript"},
        {"app-bundle://app/assets/LOGO.PNG", "assets/LOGO.PNG", "image/png"},
        {"app-bundle://app/assets/font.woff2", "assets/font.woff2", "font/woff2"},
        {"app-bundle://app/assets/font.woff", "assets/font.woff", "font/woff"},
        {"app-bundle://app/assets/data.bin", "assets/data.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto resolved = handler.resolve(c.url);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->relativePath, c.relativePath);
        EXPECT_EQ(resolved->mimeType, c.mimeType);
        EXPECT_TRUE(std::filesystem::equivalent(resolved->file, root / "web" / c.relativePath));
    }
}

TEST_F(WebAppSchemeHandlerTest, RefusesWhatIsMissingOrOutsideTheWebFolder) {
    struct Case {
        const char* url;
        Kind kind;
    };
    const Case cases[] = {
        // A file without extension is taken for a folder and its index looked up.
        {"app-bundle://app/README", Kind::fileNotFound},
        {"app-bundle://app/missing.js", Kind::fileNotFound},
        {"app-bundle://app/assets", Kind::fileNotFound},
        {"app-bundle://app/../secret.txt", Kind::fileNotFound},
        {"app-bundle://app/assets/%2E%2E/%2E%2E/secret.txt", Kind::fileNotFound},
        {"app-bundle://app/%2Fetc%2Fpasswd.txt", Kind::fileNotFound},
        {"app-bundle://app/link.txt", Kind::fileNotFound},
        {"app-bundle://app/a%00b.js", Kind::invalidUrl},
        {"not a url", Kind::invalidUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto resolved = handler.resolve(c.url);
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().kind, c.kind);
    }
}

TEST(WebAppSchemeHandlerMimeTypes, FollowTheExtensionInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.html", "text/html"},
        {"a.HTM", "text/html"},
        {"a.css", "text/css"},
        {"a.mjs", "application/javascript"},
        {"a.JS", "application/javascript"},
        {"a.woff2", "font/woff2"},
        {"a.webp", "image/webp"},
        {"a.json", "application/json"},
        {"a.jpg", "image/jpeg"},
        {"a.JPEG", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.svg", "image/svg+xml"},
        {"a.ttf", "font/ttf"},
        {"a", "application/octet-stream"},
        {"a.tar.gz", "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) EXPECT_EQ(WebAppSchemeHandler::mimeType(file), type) << file;
}

}  // namespace
}  // namespace tamsel::canvas
