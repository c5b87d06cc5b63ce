#pragma once

// A request body that is read while it is sent instead of being held in memory: pieces of bytes
// and regular files, one after the other. A large upload (a video for a provider) then costs the
// transfer's buffer, not the file's size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace tolms {

class BodyStream {
public:
    struct FilePiece {
        std::filesystem::path path;
        // Taken when the piece was added; the transfer sends exactly this many bytes of the file.
        std::uint64_t size = 0;
    };
    using Piece = std::variant<std::string, FilePiece>;

    BodyStream() = default;

    void appendBytes(std::string bytes);
    // Fails, adding nothing, when the path names no regular file (a folder, a FIFO or a device
    // would hang or never end) or when it cannot be examined.
    [[nodiscard]] std::expected<void, std::error_code> appendFile(const std::filesystem::path& path);

    const std::vector<Piece>& pieces() const { return pieces_; }
    // The whole body's length, as Content-Length announces it.
    std::uint64_t size() const { return size_; }

    // One pass over the body for one transfer; it may start again anywhere (a transfer that is
    // retried on a new connection rewinds). Files are opened only when their piece is reached.
    class Reader {
    public:
        explicit Reader(const BodyStream& body) : body_(body) {}
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Up to `capacity` bytes from the current position, 0 at the end. A file that cannot be
        // read, or that has become shorter than when it was added, is an error with its reason.
        [[nodiscard]] std::expected<std::size_t, std::string> read(char* into, std::size_t capacity);
        // False for an offset beyond the end.
        bool seek(std::uint64_t offset);

    private:
        void closeFile();

        const BodyStream& body_;
        std::size_t piece_ = 0;
        std::uint64_t offset_ = 0;
        int fd_ = -1;
    };

private:
    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
};

}  // namespace tolms
