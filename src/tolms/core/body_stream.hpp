#pragma once

// A request body that is read while it is sent instead of being held in memory: pieces of bytes,
// bytes shared with their holder, regular files, and bytes written as base64 text while they are
// sent, one after the other. A large upload (a video for a provider, images inside a JSON body)
// then costs the transfer's buffer, not the media's size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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
    // Bytes someone else holds too (an input of a run), sent as they are without a copy.
    struct SharedPiece {
        std::shared_ptr<const std::string> bytes;
    };
    // Bytes sent as standard base64 text, encoded block by block while the body is sent. Inside a
    // JSON string written with escaped slashes, each "/" of the text goes out as "\/".
    struct Base64Piece {
        std::shared_ptr<const std::string> bytes;
        bool escapeSlashes = false;
        // Where each block's text starts within the piece's text, and the whole text's length.
        std::vector<std::uint64_t> blockStarts;
        std::uint64_t size = 0;
    };
    using Piece = std::variant<std::string, FilePiece, SharedPiece, Base64Piece>;

    // The bytes of one base64 block: a multiple of three, so that blocks encode on their own.
    static constexpr std::size_t kBase64Block = std::size_t{3} << 14;

    BodyStream() = default;

    void appendBytes(std::string bytes);
    void appendShared(std::shared_ptr<const std::string> bytes);
    // The base64 text of `bytes` (see Base64Piece); its length is measured here, in one pass.
    void appendBase64(std::shared_ptr<const std::string> bytes, bool escapeSlashes);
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
        // The text of the block of `piece` that holds `offset_`, and where it starts.
        std::pair<std::string_view, std::uint64_t> base64Block(const Base64Piece& piece);

        const BodyStream& body_;
        std::size_t piece_ = 0;
        std::uint64_t offset_ = 0;
        int fd_ = -1;
        // The last block of base64 text made, of piece `encodedPiece_`.
        std::string encoded_;
        std::size_t encodedPiece_ = static_cast<std::size_t>(-1);
        std::size_t encodedBlock_ = 0;
    };

private:
    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
};

}  // namespace tolms
