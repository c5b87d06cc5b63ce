#pragma once

// The bare window of the app benches: this bench executable started again as a plain WebKitGTK
// window that loads the page and hands the document to tldraw's loadSnapshot, with nothing of the
// application around it. It says "ready <shapes>" on standard output once the shapes show.

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "page/real_page.hpp"

namespace tamsel::bench {

inline std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Shows the document in `file`; with `keepShowing`, the window stays until standard input closes
// (the bench measures the window as it stands), else the process ends once the shapes show.
inline int runBareWindow(const std::filesystem::path& file, bool keepShowing) {
    startGtk();
    BarePage page;
    const auto loaded = page.loadAndDraw(readWholeFile(file));
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    std::printf("ready %s\n", loaded->c_str());
    std::fflush(stdout);
    if (keepShowing) {
        bool closed = false;
        g_unix_fd_add(
            STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            +[](gint fd, GIOCondition, gpointer data) -> gboolean {
                char chunk[256];
                if (read(fd, chunk, sizeof chunk) > 0) return G_SOURCE_CONTINUE;
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &closed);
        while (!closed) g_main_context_iteration(nullptr, TRUE);
    }
    return 0;
}

}  // namespace tamsel::bench
