#pragma once

// Why a clipboard item could not give the bytes of a type it offered. The items that produce the
// bytes (the workspace's clipboard documents) and the clipboard that asks for them (the window's)
// speak this one error.

#include <string>

namespace tamsel::platform {

struct PasteboardWritingError {
    enum class Kind { encodingError, invalidTypeIdentifier };
    Kind kind;
    // The underlying failure of an encoding error, for the log.
    std::string underlying;

    std::string message() const;
    friend bool operator==(const PasteboardWritingError&, const PasteboardWritingError&) = default;
};

}  // namespace tamsel::platform
