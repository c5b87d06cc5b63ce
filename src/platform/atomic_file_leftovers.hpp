#pragma once

// The temporaries AtomicFile (platform/atomic_file.hpp) leaves behind when a write is cut short (a
// crash, a power loss, a killed process) stay until someone removes them. Defined beside AtomicFile,
// which alone knows how it names them.

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace tamsel::platform {

// Removes files under `root`, at any depth, named exactly as AtomicFile names its temporaries and
// not changed for `minimumAge`, so that a write still going on (in this process or another) keeps
// its file. Nothing else is touched: no link, no folder, no other name; links to folders are not
// followed. Best effort: what cannot be listed or removed stays. Returns how many were removed.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& root, std::chrono::seconds minimumAge);

}  // namespace tamsel::platform
