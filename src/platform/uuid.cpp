#include "platform/uuid.hpp"

#include <uuid/uuid.h>

#include <algorithm>

namespace tamsel::platform {
namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    uuid_generate_random(bytes.data());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // uuid_parse checks the shape too, but with isxdigit on plain chars, which is undefined for
    // bytes above 0x7F; the shape is checked here first so that it only ever sees ASCII.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? text[i] != '-' : !isHexDigit(text[i])) {
            return std::nullopt;
        }
    }
    char terminated[37] = {};
    std::copy(text.begin(), text.end(), terminated);
    Bytes bytes{};
    if (uuid_parse(terminated, bytes.data()) != 0) {
        return std::nullopt;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    char buffer[37];
    uuid_unparse_upper(bytes_.data(), buffer);
    return std::string(buffer, 36);
}

}  // namespace tamsel::platform
