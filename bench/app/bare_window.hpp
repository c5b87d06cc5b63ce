#pragma once

// The window the application is compared with: a bare WebKitGTK window, shown, that loads the same
// page and hands the document to tldraw's loadSnapshot, in a process of its own (the bench's
// executable started again with "--bare-page <document file>"). It says "ready <shapes on the
// page>" once the shapes are drawn; with "--stay" after the file it then runs its main loop, as a
// window left alone does, until its input ends or gives a line.

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/real_page.hpp"
#include "platform/atomic_file.hpp"

namespace tamsel::bench {

// The arguments that start this executable as the bare window on `document`.
inline std::vector<std::string> bareWindowArguments(const std::filesystem::path& document, bool stay) {
    std::vector<std::string> arguments{"--bare-page", document.string()};
    if (stay) arguments.emplace_back("--stay");
    return arguments;
}

// First thing in a bench's main: the exit status when this process was started as the bare window.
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

}  // namespace tamsel::bench
