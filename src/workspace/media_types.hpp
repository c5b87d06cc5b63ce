#pragma once

// What the application knows of a file from its name extension: its MIME type and whether it is a
// video. The table is the application's own, so that a file gets the same answer on every machine.

#include <optional>
#include <string_view>

namespace tamsel::workspace {

// The preferred MIME type for an extension (compared without regard to case), or nothing when the
// extension is unknown.
std::optional<std::string_view> mimeTypeForExtension(std::string_view extension);

// Whether an extension names a video or movie format.
bool isVideoExtension(std::string_view extension);

}  // namespace tamsel::workspace
