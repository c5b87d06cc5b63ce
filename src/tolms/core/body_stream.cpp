#include "tolms/core/body_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

#include "platform/overloaded.hpp"

namespace tolms {

void BodyStream::appendBytes(std::string bytes) {
    size_ += bytes.size();
    pieces_.emplace_back(std::move(bytes));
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
        const std::uint64_t length = std::visit(
            tamsel::platform::Overloaded{[](const FilePiece& file) -> std::uint64_t { return file.size; },
                                         [](const std::string& bytes) -> std::uint64_t { return bytes.size(); }},
            candidate);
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

std::expected<std::size_t, std::string> BodyStream::Reader::read(char* into, std::size_t capacity) {
    while (piece_ < body_.pieces_.size()) {
        const Piece& piece = body_.pieces_[piece_];
        if (const auto* bytes = std::get_if<std::string>(&piece)) {
            if (offset_ < bytes->size()) {
                const std::size_t count = std::min<std::uint64_t>(capacity, bytes->size() - offset_);
                std::memcpy(into, bytes->data() + offset_, count);
                offset_ += count;
                return count;
            }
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
