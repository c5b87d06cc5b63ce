#pragma once

// What the fuzz targets share: the input as text, a check that ends the run with a message (the
// fuzzer then keeps the input as a crash file), and a scratch folder of the process's own for the
// targets that read or write files.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tamsel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what) {
    if (!condition) fail(what);
}

// The input cut at the first line feed: the text before it and the text after it (empty when
// there is none). Targets that take two texts read them this way, so seeds stay readable.
inline std::pair<std::string_view, std::string_view> splitAtLineFeed(std::string_view input) {
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) return {input, {}};
    return {input.substr(0, newline), input.substr(newline + 1)};
}

// A folder under $TMPDIR made on first use and removed when the process exits normally. A run
// that ends on a crash leaves it behind ("tamsel-fuzz-*"), with the files that led there.
inline const std::filesystem::path& scratchFolder() {
    // Never destroyed: the exit handler below still needs it after static destructors have run.
    static const std::filesystem::path* folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tamsel-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

// Writes a file plainly (no flush to the disk: fuzzing writes thousands), creating its folder.
inline void writeFile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) fail("cannot write " + file.string());
}

// Empties `folder` (creating it when missing), so every input starts from the same files.
inline void resetFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
}

}  // namespace tamsel::fuzz
