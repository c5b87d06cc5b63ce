#include "tolms/core/body_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

#include "platform/base64.hpp"
#include "platform/overloaded.hpp"

namespace tolms {

namespace {

std::uint64_t pieceSize(const BodyStream::Piece& piece) {
    return std::visit(tamsel::platform::Overloaded{
                          [](const std::string& bytes) -> std::uint64_t { return bytes.size(); },
                          [](const BodyStream::FilePiece& file) -> std::uint64_t { return file.size; },
                          [](const BodyStream::SharedPiece& shared) -> std::uint64_t { return shared.bytes->size(); },
                          [](const BodyStream::Base64Piece& encoded) -> std::uint64_t { return encoded.size; }},
                      piece);
}

// How many "/" the base64 text of the bytes holds: the six-bit groups of value 63. A last group
// of one or two bytes ends in bits padded with zeros, which never make 63 in their last digit.
std::uint64_t slashesInBase64(const unsigned char* bytes, std::size_t length) {
    std::uint64_t count = 0;
    std::size_t at = 0;
    for (; at + 3 <= length; at += 3) {
        const std::uint32_t group = std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
        count += static_cast<std::uint64_t>((group >> 18) == 63) + (((group >> 12) & 63) == 63) +
                 (((group >> 6) & 63) == 63) + ((group & 63) == 63);
    }
    if (at < length) {
        const std::uint32_t first = bytes[at];
        const std::uint32_t second = at + 1 < length ? bytes[at + 1] : 0;
        count += static_cast<std::uint64_t>((first >> 2) == 63) + ((((first & 3) << 4) | (second >> 4)) == 63);
    }
    return count;
}

}  // namespace

void BodyStream::appendBytes(std::string bytes) {
    size_ += bytes.size();
    pieces_.emplace_back(std::move(bytes));
}

void BodyStream::appendShared(std::shared_ptr<const std::string> bytes) {
    size_ += bytes->size();
    pieces_.emplace_back(SharedPiece{std::move(bytes)});
}

void BodyStream::appendBase64(std::shared_ptr<const std::string> bytes, bool escapeSlashes) {
    Base64Piece piece{.bytes = std::move(bytes), .escapeSlashes = escapeSlashes, .blockStarts = {}, .size = 0};
    const std::size_t length = piece.bytes->size();
    const auto* data = reinterpret_cast<const unsigned char*>(piece.bytes->data());
    piece.blockStarts.reserve(length / kBase64Block + 1);
    for (std::size_t at = 0; at < length; at += kBase64Block) {
        piece.blockStarts.push_back(piece.size);
        const std::size_t block = std::min(kBase64Block, length - at);
        piece.size += (block + 2) / 3 * 4;
        if (escapeSlashes) {
            piece.size += slashesInBase64(data + at, block);
        }
    }
    size_ += piece.size;
    pieces_.emplace_back(std::move(piece));
}

std::expected<void, std::error_code> BodyStream::appendFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    const auto length = static_cast<std::uint64_t>(status.st_size);
    size_ += length;
    pieces_.emplace_back(FilePiece{path, length});
    return {};
}

BodyStream::Reader::~Reader() {
    closeFile();
}

void BodyStream::Reader::closeFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool BodyStream::Reader::seek(std::uint64_t offset) {
    closeFile();
    std::size_t piece = 0;
    for (const Piece& candidate : body_.pieces_) {
        const std::uint64_t length = pieceSize(candidate);
        if (offset < length) {
            break;
        }
        offset -= length;
        ++piece;
    }
    if (piece == body_.pieces_.size() && offset > 0) {
        return false;
    }
    piece_ = piece;
    offset_ = offset;
    return true;
}

std::pair<std::string_view, std::uint64_t> BodyStream::Reader::base64Block(const Base64Piece& piece) {
    const auto after = std::upper_bound(piece.blockStarts.begin(), piece.blockStarts.end(), offset_);
    const auto block = static_cast<std::size_t>(after - piece.blockStarts.begin()) - 1;
    if (encodedPiece_ != piece_ || encodedBlock_ != block) {
        const std::size_t start = block * kBase64Block;
        const std::string_view bytes =
            std::string_view(*piece.bytes).substr(start, std::min(kBase64Block, piece.bytes->size() - start));
        encoded_ = tamsel::platform::base64Encode(bytes);
        if (piece.escapeSlashes && encoded_.find('/') != std::string::npos) {
            std::string escaped;
            escaped.reserve(encoded_.size() + encoded_.size() / 32);
            for (const char c : encoded_) {
                if (c == '/') {
                    escaped.push_back('\\');
                }
                escaped.push_back(c);
            }
            encoded_ = std::move(escaped);
        }
        encodedPiece_ = piece_;
        encodedBlock_ = block;
    }
    return {encoded_, piece.blockStarts[block]};
}

std::expected<std::size_t, std::string> BodyStream::Reader::read(char* into, std::size_t capacity) {
    const auto copyFrom = [&](std::string_view bytes, std::uint64_t at) {
        const std::size_t count = std::min<std::uint64_t>(capacity, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, count);
        offset_ += count;
        return count;
    };
    while (piece_ < body_.pieces_.size()) {
        const Piece& piece = body_.pieces_[piece_];
        if (const auto* bytes = std::get_if<std::string>(&piece)) {
            if (offset_ < bytes->size()) {
                return copyFrom(*bytes, offset_);
            }
        } else if (const auto* shared = std::get_if<SharedPiece>(&piece)) {
            if (offset_ < shared->bytes->size()) {
                return copyFrom(*shared->bytes, offset_);
            }
        } else if (const auto* encoded = std::get_if<Base64Piece>(&piece)) {
            if (offset_ < encoded->size) {
                const auto [text, start] = base64Block(*encoded);
                return copyFrom(text, offset_ - start);
            }
            encoded_ = std::string();
            encodedPiece_ = static_cast<std::size_t>(-1);
        } else {
            const auto& file = std::get<FilePiece>(piece);
            if (offset_ < file.size) {
                if (fd_ < 0) {
                    // Not blocking on open: the file was a regular one when it was added, but the
                    // path may since name a FIFO.
                    fd_ = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                    struct stat status {};
                    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
                        const int error = fd_ < 0 ? errno : EINVAL;
                        closeFile();
                        return std::unexpected("Could not read " + file.path.string() + ": " + std::strerror(error));
                    }
                }
                const std::size_t wanted = std::min<std::uint64_t>(capacity, file.size - offset_);
                ssize_t count = 0;
                do {
                    count = ::pread(fd_, into, wanted, static_cast<off_t>(offset_));
                } while (count < 0 && errno == EINTR);
                if (count < 0) {
                    return std::unexpected("Could not read " + file.path.string() + ": " + std::strerror(errno));
                }
                if (count == 0) {
                    return std::unexpected("Could not read " + file.path.string() +
                                           ": the file became shorter while it was being sent");
                }
                offset_ += static_cast<std::uint64_t>(count);
                return static_cast<std::size_t>(count);
            }
            closeFile();
        }
        ++piece_;
        offset_ = 0;
    }
    return 0;
}

}  // namespace tolms
