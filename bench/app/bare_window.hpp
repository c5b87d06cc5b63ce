#pragma once

// The window the application is compared with: a bare WebKitGTK window, shown, that loads the same
// page and hands the document to tldraw's loadSnapshot, in a process of its own (the bench's
// executable started again with "--bare-page <document file>"). It says "ready <shapes on the
// page>" once the shapes are drawn; with "--stay" after the file it then runs its main loop, as a
// window left alone does, until its input ends or gives a line. Here too: the start of a bench
// that sets the bare window beside the application, and the document file both open.

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../measuring.hpp"
#include "canvas_document.hpp"
#include "page/real_page.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::bench {

// The arguments that start this executable as the bare window on `document`.
inline std::vector<std::string> bareWindowArguments(const std::filesystem::path& document, bool stay) {
    std::vector<std::string> arguments{"--bare-page", document.string()};
    if (stay) arguments.emplace_back("--stay");
    return arguments;
}

// The exit status when this process was started as the bare window, once it has run as one.
inline std::optional<int> runAsBareWindow(int argc, char** argv) {
    if (argc < 3 || argv[1] != std::string_view("--bare-page")) return std::nullopt;
    const bool stay = argc == 4 && argv[3] == std::string_view("--stay");
    const auto text = platform::readFile(argv[2]);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    startGtk();
    BarePage page;
    const auto loaded = page.loadAndDraw(*text);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    std::printf("ready %s\n", loaded->c_str());
    std::fflush(stdout);
    if (stay) {
        // Only the main loop runs: no timer of this process adds to what the window spends.
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_unix_fd_add(
            STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            +[](int, GIOCondition, gpointer data) {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    }
    return 0;
}

// First thing in the main of a bench beside the bare window: the exit status when there is nothing
// more to do, this process having run as the bare window, or the page not being built.
inline std::optional<int> startAppBench(int& argc, char** argv) {
    if (auto bare = runAsBareWindow(argc, argv)) return bare;
    if (!startPageBench(argc, argv)) return 1;
    return std::nullopt;
}

// The collection file that the application's homes copy and the bare window reads, written once,
// in a folder of its own for as long as it lasts. Says its size, its shapes and the machine's load.
class DocumentFile {
public:
    explicit DocumentFile(const std::string& text) : path_(folder_.writeFile("document.tldr.json", text)) {
        std::printf("document: %.1f MB, %d shapes; load at the start %s\n", static_cast<double>(text.size()) / 1e6,
                    countShapes(text), loadAverages().c_str());
        std::fflush(stdout);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    testing::TempDir folder_;
    std::filesystem::path path_;
};

}  // namespace tamsel::bench
