#include "platform/pasteboard_writing_error.hpp"

namespace tamsel::platform {

std::string PasteboardWritingError::message() const {
    switch (kind) {
        case Kind::encodingError:
            return "Encoding error: " + underlying;
        case Kind::invalidTypeIdentifier:
            return "Invalid type identifier";
    }
    return {};
}

}  // namespace tamsel::platform
