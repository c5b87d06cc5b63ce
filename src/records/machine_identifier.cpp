/*
 * Decodes a machine-id file to 16 bytes and derives from them, by a keyed hash over a constant,
 * the UUID text that callers get. readPlatformUUID reads the file and passes its text through
 * parseMachineId before any hashing. A failure at any step ends in nothing, not in a substitute
 * identifier. No state is kept between calls, so equal file contents give equal text.
 */
#include "records/machine_identifier.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

#include "platform/uuid.hpp"

namespace tamsel::records {
namespace {

// Tamsel's own application id: changing it renames every machine's preferences file.
constexpr std::array<std::uint8_t, 16> kApplicationId{0x5b, 0x1e, 0x3a, 0x7c, 0x94, 0xd2, 0x4f, 0x61,
                                                      0xa8, 0x0d, 0x26, 0xe9, 0x3f, 0x47, 0xb1, 0x58};

std::optional<std::array<std::uint8_t, 16>> parseMachineId(std::string_view text) {
    // Just one line feed is dropped: an id followed by "\r\n" still has 33 characters here and is
    // refused.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (text.size() != 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        int nibble = 0;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Two digits make one byte, high nibble first: "5b" gives 0x05, then 0x05 << 4 | 0x0b =
        // 0x5b.
        bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | nibble);
    }
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> readPlatformUUID(const std::filesystem::path& machineIdFile) {
    std::ifstream in(machineIdFile, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // A valid file is 33 bytes; read one more so that a longer file is refused, not cut.
    std::string text(34, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A 33-byte file ends the read early, so gcount, not the stream state, tells the length;
    // unused NULs would fail the size check.
    text.resize(static_cast<std::size_t>(in.gcount()));
    const auto machineId = parseMachineId(text);
    if (!machineId) {
        return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Key and message must keep their places, since swapping them changes the resulting
    // identifier.
    if (!HMAC(EVP_sha256(), machineId->data(), static_cast<int>(machineId->size()), kApplicationId.data(),
              kApplicationId.size(), digest.data(), &length) ||
        length < 16) {
        return std::nullopt;
    }
    platform::Uuid::Bytes bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return platform::Uuid(bytes).text();
}

std::optional<std::string> readPlatformUUID() {
    return readPlatformUUID("/etc/machine-id");
}

}  // namespace tamsel::records
