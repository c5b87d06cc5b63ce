#pragma once

// Signs update feeds and files the way a release is signed, with a key made for the test.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"

namespace tamsel::accounts::testing {

class ReleaseKey {
public:
    ReleaseKey() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(publicKey_.data(), secretKey_.data());
    }

    std::string publicKeyText() const {
        return platform::base64Encode(std::string_view(reinterpret_cast<const char*>(publicKey_.data()), 32));
    }

    // The envelope around a payload, signed.
    std::string feed(const std::string& payload) const {
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                             payload.size(), secretKey_.data());
        return nlohmann::json{{"payload", payload}, {"signature", encode(signature)}}.dump();
    }

    // A file's Ed25519ph signature, in base64.
    std::string fileSignature(std::string_view bytes) const {
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_final_create(&state, signature.data(), nullptr, secretKey_.data());
        return encode(signature);
    }

private:
    static std::string encode(const std::array<unsigned char, crypto_sign_BYTES>& signature) {
        return platform::base64Encode(
            std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey_{};
};

inline std::string itemJson(std::string_view version, const std::string& url, std::size_t length,
                            const std::string& signature) {
    return nlohmann::json{{"version", version}, {"url", url}, {"length", length}, {"signature", signature}}.dump();
}

}  // namespace tamsel::accounts::testing
