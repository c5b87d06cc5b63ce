#include "platform/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

namespace tamsel::platform {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPadding = 0xFE;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    table['='] = kPadding;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

// Each table holds a character's six bits already in place within the 24 bits of its group, and
// kBad (outside those 24 bits) for anything but the alphabet, "=" included: or-ing the four
// entries of a group gives its three bytes or shows at once that one character is wrong.
constexpr std::uint32_t kBad = 0x01000000;

constexpr std::array<std::uint32_t, 256> makeShiftedTable(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint8_t value = kDecode[c];
        table[c] = value < 64 ? std::uint32_t{value} << shift : kBad;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kAt0 = makeShiftedTable(18);
constexpr std::array<std::uint32_t, 256> kAt1 = makeShiftedTable(12);
constexpr std::array<std::uint32_t, 256> kAt2 = makeShiftedTable(6);
constexpr std::array<std::uint32_t, 256> kAt3 = makeShiftedTable(0);

// The decoded size of a strict text, or nothing when its length or padding already refuses it.
std::optional<std::size_t> decodedSize(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return 0;
    }
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    return text.size() / 4 * 3 - padding;
}

// Writes exactly decodedSize(text) bytes to `out`; false when the text is not strict base64.
bool decodeStrictInto(std::string_view text, unsigned char* out) {
    if (text.empty()) {
        return true;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() - 4;  // every group but the last holds no "="
    std::uint32_t bad = 0;
    for (std::size_t group = 0; group < whole; group += 4, out += 3) {
        const std::uint32_t bits = kAt0[in[group]] | kAt1[in[group + 1]] | kAt2[in[group + 2]] | kAt3[in[group + 3]];
        bad |= bits;
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }
    if ((bad & kBad) != 0) {
        return false;
    }
    std::uint8_t values[4];
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = kDecode[in[whole + i]];
        if (values[i] == kInvalid) {
            return false;
        }
        if (values[i] == kPadding) {
            ++padding;
            values[i] = 0;
        } else if (padding > 0) {
            return false;  // data after "=" inside the group
        }
    }
    // "=" may take only the last one or two places; "Zg=" plus "=" in the first two is refused.
    if (padding > 2) {
        return false;
    }
    const std::uint32_t bits = (std::uint32_t{values[0]} << 18) | (std::uint32_t{values[1]} << 12) |
                               (std::uint32_t{values[2]} << 6) | values[3];
    out[0] = static_cast<unsigned char>(bits >> 16);
    if (padding < 2) {
        out[1] = static_cast<unsigned char>(bits >> 8);
    }
    if (padding < 1) {
        out[2] = static_cast<unsigned char>(bits);
    }
    return true;
}

// The text as the strict decoder sees it: unchanged, or with everything outside the alphabet and
// "=" left out.
std::string_view strictText(std::string_view text, Base64Decoding mode, std::string& kept) {
    if (mode == Base64Decoding::strict) {
        return text;
    }
    kept.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](char c) { return kDecode[static_cast<unsigned char>(c)] != kInvalid; });
    return kept;
}

template <class Buffer>
std::optional<Buffer> decodeInto(std::string_view text, Base64Decoding mode) {
    std::string kept;
    const std::string_view strict = strictText(text, mode, kept);
    const std::optional<std::size_t> size = decodedSize(strict);
    if (!size) {
        return std::nullopt;
    }
    Buffer out;
    out.resize(*size);
    if (!decodeStrictInto(strict, reinterpret_cast<unsigned char*>(out.data()))) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string base64Encode(std::span<const std::byte> bytes) {
    // EVP_EncodeBlock takes an int length; whole 3-byte groups encode independently, so large
    // inputs go through in chunks that keep that boundary.
    constexpr std::size_t chunk = std::size_t{3} << 20;
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4 + 1);  // EVP_EncodeBlock also writes a closing NUL
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const std::size_t length = std::min(chunk, bytes.size() - offset);
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(length)));
    }
    out.resize(written);
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::optional<std::vector<std::byte>> base64Decode(std::string_view text, Base64Decoding mode) {
    return decodeInto<std::vector<std::byte>>(text, mode);
}

std::optional<std::string> base64DecodeToString(std::string_view text, Base64Decoding mode) {
    return decodeInto<std::string>(text, mode);
}

}  // namespace tamsel::platform
