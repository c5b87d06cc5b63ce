#pragma once

// Bytes that copies share: an input of a run (an image of 20 MiB) travels through the steps, the
// request bodies and the forms that carry it without a copy. Never changed in place; assigning
// new bytes replaces them for this value only.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace tolms {

class SharedBytes {
public:
    SharedBytes() : bytes_(noBytes()) {}
    SharedBytes(std::string bytes)  // NOLINT: bytes become shared bytes
        : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    SharedBytes(const char* bytes) : SharedBytes(std::string(bytes)) {}  // NOLINT: as above
    explicit SharedBytes(std::shared_ptr<const std::string> bytes) : bytes_(bytes ? std::move(bytes) : noBytes()) {}

    operator const std::string&() const { return *bytes_; }  // NOLINT: read as the bytes they are
    operator std::string_view() const { return *bytes_; }    // NOLINT: as above

    const std::string& bytes() const { return *bytes_; }
    // The bytes for another holder to share.
    const std::shared_ptr<const std::string>& shared() const { return bytes_; }
    std::size_t size() const { return bytes_->size(); }
    bool empty() const { return bytes_->empty(); }
    const char* data() const { return bytes_->data(); }

    friend bool operator==(const SharedBytes& left, const SharedBytes& right) {
        return left.bytes_ == right.bytes_ || *left.bytes_ == *right.bytes_;
    }
    friend bool operator==(const SharedBytes& left, const std::string& right) { return *left.bytes_ == right; }
    friend bool operator==(const SharedBytes& left, const char* right) { return *left.bytes_ == right; }
    friend std::ostream& operator<<(std::ostream& out, const SharedBytes& value) { return out << *value.bytes_; }

private:
    static const std::shared_ptr<const std::string>& noBytes() {
        static const auto none = std::make_shared<const std::string>();
        return none;
    }

    std::shared_ptr<const std::string> bytes_;
};

}  // namespace tolms
