#include "accounts/update/update_feed.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>

#include <sodium.h>

#include "platform/base64.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "platform/try.hpp"

namespace tamsel::accounts {

namespace {

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixedBytes(std::string_view base64) {
    const auto decoded = platform::base64Decode(base64);
    if (!decoded || decoded->size() != N) {
        return std::nullopt;
    }
    std::array<std::uint8_t, N> bytes{};
    std::transform(decoded->begin(), decoded->end(), bytes.begin(),
                   [](std::byte b) { return static_cast<std::uint8_t>(b); });
    return bytes;
}

// The signed envelope: the payload's JSON text and its signature.
struct SignedFeedText {
    std::string payload;
    std::string signature;
};

constexpr auto jsonFields(std::type_identity<SignedFeedText>) {
    using platform::field;
    return std::tuple{field("payload", &SignedFeedText::payload), field("signature", &SignedFeedText::signature)};
}

// One item as the feed writes it, before its values are checked.
struct FeedItemText {
    std::string version;
    std::string url;
    std::int64_t length = 0;
    std::string signature;
};

constexpr auto jsonFields(std::type_identity<FeedItemText>) {
    using platform::field;
    return std::tuple{field("version", &FeedItemText::version), field("url", &FeedItemText::url),
                      field("length", &FeedItemText::length), field("signature", &FeedItemText::signature)};
}

UpdateError invalidFeed(std::string detail) {
    return UpdateError{UpdateError::Kind::invalidFeed, std::move(detail)};
}

UpdateError unreadableFeed(const auto& error) {
    return invalidFeed(error.message());
}

[[nodiscard]] std::expected<UpdateItem, platform::JsonError> readItem(const platform::JsonValue& value) {
    auto [version, url, length, signature] = TAMSEL_TRY(platform::readJson<FeedItemText>(value));
    if (!parseVersion(version)) {
        return std::unexpected(value.invalid("version \"" + version + "\" is not a version"));
    }
    const auto parsed = tolms::URL::parse(url);
    if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) {
        return std::unexpected(value.invalid("url is not an http(s) URL"));
    }
    if (length <= 0) {
        return std::unexpected(value.invalid("length is not a positive size"));
    }
    const auto bytes = fixedBytes<64>(signature);
    if (!bytes) {
        return std::unexpected(value.invalid("signature is not a base64 Ed25519 signature"));
    }
    return UpdateItem{std::move(version), *parsed, length, *bytes};
}

int compareVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t left = i < a.size() ? a[i] : 0;
        const std::uint32_t right = i < b.size() ? b[i] : 0;
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

}  // namespace

std::string UpdateError::message() const {
    std::string text;
    switch (kind) {
        case Kind::invalidPublicKey:
            text = "The update public key is not a base64 Ed25519 key";
            break;
        case Kind::feedUnavailable:
            text = "The update feed could not be fetched";
            break;
        case Kind::invalidFeed:
            text = "The update feed is not readable";
            break;
        case Kind::invalidSignature:
            text = "An update signature does not verify";
            break;
        case Kind::downloadFailed:
            text = "The update could not be downloaded";
            break;
    }
    return detail.empty() ? text : text + ": " + detail;
}

std::optional<Ed25519PublicKey> parsePublicKey(std::string_view base64) {
    return fixedBytes<32>(base64);
}

std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (const char c : part) value = value * 10 + static_cast<std::uint32_t>(c - '0');
        numbers.push_back(value);
        if (numbers.size() > 4) return std::nullopt;
        if (end == text.size()) break;
        start = end + 1;
    }
    return numbers;
}

std::expected<UpdateFeed, UpdateError> verifiedFeed(std::string_view feedBytes, const Ed25519PublicKey& publicKey) {
    if (!sodiumReady()) {
        return std::unexpected(UpdateError{UpdateError::Kind::invalidSignature, "no signature library"});
    }
    const auto [payload, signatureText] =
        TAMSEL_TRY_OR(platform::decodeJsonText<SignedFeedText>(feedBytes), unreadableFeed);
    const auto signature = fixedBytes<64>(signatureText);
    if (!signature ||
        crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(payload.data()),
                                    payload.size(), publicKey.data()) != 0) {
        return std::unexpected(UpdateError{UpdateError::Kind::invalidSignature, "feed"});
    }
    auto document = TAMSEL_TRY_OR(platform::parseJson(payload), unreadableFeed);
    auto feed = TAMSEL_TRY_OR(platform::JsonValue(document).object(), unreadableFeed);
    auto items = TAMSEL_TRY_OR(feed.member("items"), unreadableFeed);
    auto elements = TAMSEL_TRY_OR(items.array(), unreadableFeed);
    UpdateFeed result;
    for (const platform::JsonValue& element : elements) {
        auto item = TAMSEL_TRY_OR(readItem(element), unreadableFeed);
        result.items.push_back(std::move(item));
    }
    return result;
}

std::optional<UpdateItem> newestItemAfter(const UpdateFeed& feed, std::string_view currentVersion) {
    const auto current = parseVersion(currentVersion);
    if (!current) {
        return std::nullopt;
    }
    std::optional<UpdateItem> newest;
    std::vector<std::uint32_t> newestVersion = *current;
    for (const UpdateItem& item : feed.items) {
        const auto version = parseVersion(item.version);
        if (version && compareVersions(*version, newestVersion) > 0) {
            newest = item;
            newestVersion = *version;
        }
    }
    return newest;
}

bool fileSignatureVerifies(const std::filesystem::path& file, const Ed25519Signature& signature,
                           const Ed25519PublicKey& publicKey) {
    if (!sodiumReady()) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    crypto_sign_state state;
    crypto_sign_init(&state);
    std::array<char, 64 * 1024> buffer{};
    while (in) {
        in.read(buffer.data(), buffer.size());
        const auto count = in.gcount();
        if (count > 0) {
            crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                               static_cast<unsigned long long>(count));
        }
    }
    if (in.bad()) {
        return false;
    }
    return crypto_sign_final_verify(&state, signature.data(), publicKey.data()) == 0;
}

}  // namespace tamsel::accounts
