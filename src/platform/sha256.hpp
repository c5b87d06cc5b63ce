#pragma once

// SHA-256 over OpenSSL EVP, with the bare text form the application writes everywhere:
// 64 lower-case hexadecimal digits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tamsel::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental hasher for data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);

    // The digest of everything given so far; the hasher then starts over, empty.
    Sha256Digest finish();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

// Each byte as two lower-case hexadecimal digits, without separators.
std::string hexString(const Sha256Digest& digest);

std::string sha256Hex(std::span<const std::byte> bytes);
std::string sha256Hex(std::string_view bytes);

struct FileReadError {
    std::filesystem::path path;
    int errorNumber = 0;  // errno of the failed open or read

    // "Cannot read /a/b.png: No such file or directory"
    std::string message() const;
};

// Streams the file through a fixed 64 KiB buffer, so memory stays flat for any file size.
[[nodiscard]] std::expected<std::string, FileReadError> sha256FileHex(const std::filesystem::path& path);

}  // namespace tamsel::platform
