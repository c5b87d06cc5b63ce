#pragma once

// The signed update feed. Nothing in it is trusted before its signature checks against the
// application's Ed25519 public key, and no downloaded file is kept unless its own signature checks.
//
// The feed is one JSON object:
//   {"payload": "<the feed's JSON text>", "signature": "<base64 Ed25519 signature of the payload's bytes>"}
// and the payload:
//   {"items": [{"version": "0.2.0", "url": "https://…/tamsel-0.2.0.tar.xz", "length": 12345,
//               "signature": "<base64 Ed25519ph signature of the file>"}]}
// Versions are one to four dot-separated decimal numbers of at most nine digits each.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolms/core/url.hpp"

namespace tamsel::accounts {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct UpdateError {
    enum class Kind { invalidPublicKey, feedUnavailable, invalidFeed, invalidSignature, downloadFailed };
    Kind kind;
    std::string detail;

    // "Update feed signature does not verify" and the like, with the detail.
    std::string message() const;
    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

struct UpdateItem {
    std::string version;
    tolms::URL url;
    std::int64_t length = 0;
    Ed25519Signature signature{};
};

struct UpdateFeed {
    std::vector<UpdateItem> items;
};

// 32 bytes in standard base64; anything else gives nothing.
std::optional<Ed25519PublicKey> parsePublicKey(std::string_view base64);

// The payload of a feed whose signature checks, decoded. A feed that is not the envelope above, a
// signature that does not verify, or a payload that is not a feed each give an error; an item
// with an unusable version, URL (http or https only), length or signature fails the whole feed.
[[nodiscard]] std::expected<UpdateFeed, UpdateError> verifiedFeed(std::string_view feedBytes,
                                                                  const Ed25519PublicKey& publicKey);

// The numbers of a version text; nothing for anything else.
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);

// The item with the highest version above `currentVersion`, or nothing.
std::optional<UpdateItem> newestItemAfter(const UpdateFeed& feed, std::string_view currentVersion);

// Whether the file's bytes carry this Ed25519ph signature; read in pieces, so any size works.
bool fileSignatureVerifies(const std::filesystem::path& file, const Ed25519Signature& signature,
                           const Ed25519PublicKey& publicKey);

}  // namespace tamsel::accounts
