#include "platform/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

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

template <class Sink>
bool decodeStrict(std::string_view text, Sink&& sink) {
    if (text.size() % 4 != 0) {
        return false;
    }
    for (std::size_t group = 0; group < text.size(); group += 4) {
        std::uint8_t values[4];
        int padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            values[i] = kDecode[static_cast<unsigned char>(text[group + i])];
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
        // "=" closes only the last group, and only its last one or two places.
        if (padding > 2 || (padding > 0 && group + 4 != text.size())) {
            return false;
        }
        const std::uint32_t bits = (std::uint32_t{values[0]} << 18) | (std::uint32_t{values[1]} << 12) |
                                   (std::uint32_t{values[2]} << 6) | values[3];
        sink(static_cast<std::uint8_t>(bits >> 16));
        if (padding < 2) {
            sink(static_cast<std::uint8_t>(bits >> 8));
        }
        if (padding < 1) {
            sink(static_cast<std::uint8_t>(bits));
        }
    }
    return true;
}

template <class Sink>
bool decode(std::string_view text, Base64Decoding mode, Sink&& sink) {
    if (mode == Base64Decoding::strict) {
        return decodeStrict(text, sink);
    }
    std::string kept;
    kept.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](char c) { return kDecode[static_cast<unsigned char>(c)] != kInvalid; });
    return decodeStrict(kept, sink);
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
    std::vector<std::byte> out;
    out.reserve(text.size() / 4 * 3);
    if (!decode(text, mode, [&out](std::uint8_t b) { out.push_back(std::byte{b}); })) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> base64DecodeToString(std::string_view text, Base64Decoding mode) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    if (!decode(text, mode, [&out](std::uint8_t b) { out.push_back(static_cast<char>(b)); })) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tamsel::platform
