#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace tamsel::platform {
namespace {

// The EVP calls fail only when the context cannot be allocated or OpenSSL has no SHA-256 at all
// (a broken installation); neither is something a caller could handle.
void check(int result) {
    if (result != 1) {
        throw std::runtime_error("OpenSSL SHA-256 is unavailable");
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) {
        throw std::bad_alloc();
    }
    check(EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
    check(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()));
}

void Sha256::update(std::string_view bytes) {
    check(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(context_.get(), digest.data(), &length));
    check(EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr));
    return digest;
}

std::string hexString(const Sha256Digest& digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::string sha256Hex(std::span<const std::byte> bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hexString(hasher.finish());
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hexString(hasher.finish());
}

std::string FileReadError::message() const {
    return fmt::format("Cannot read {}: {}", path.string(), std::system_category().message(errorNumber));
}

std::expected<std::string, FileReadError> sha256FileHex(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::unexpected(FileReadError{path, errno});
    }
    Sha256 hasher;
    std::vector<std::byte> buffer(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileReadError{path, errno});
        }
        if (count == 0) {
            break;
        }
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(count)));
    }
    return hexString(hasher.finish());
}

}  // namespace tamsel::platform
