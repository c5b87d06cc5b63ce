#pragma once

// Base64 text held by a record read from JSON, for members that carry media (an image in a
// provider's answer): read from a flat index built over a shared text, the member is a view of
// that text and keeps it alive, so a record of many megabytes of media holds no copy of them and
// copies of the record share them. Anything else (an escaped string, a document's value, text
// given in code) is held as a text of its own.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base64.hpp"
#include "platform/json.hpp"
#include "platform/json_view.hpp"
#include "platform/try.hpp"

namespace tamsel::platform {

class Base64Text {
public:
    Base64Text() = default;
    Base64Text(std::string text)  // NOLINT: a text is base64 text
        : buffer_(std::make_shared<const std::string>(std::move(text))), text_(*buffer_) {}
    Base64Text(const char* text) : Base64Text(std::string(text)) {}  // NOLINT: as above
    // A view of `buffer`, which it keeps alive.
    Base64Text(std::shared_ptr<const std::string> buffer, std::string_view text)
        : buffer_(std::move(buffer)), text_(text) {}

    std::string_view text() const { return text_; }
    bool empty() const { return text_.empty(); }

    std::optional<std::string> decoded(Base64Decoding mode = Base64Decoding::strict) const {
        return base64DecodeToString(text_, mode);
    }

    // A string member; from an index over a shared text, a view of it where the string has no
    // escapes (base64 never needs one, a writer may still put "\/").
    template <class View>
    [[nodiscard]] static std::expected<Base64Text, JsonError> fromJson(const View& value) {
        if constexpr (std::is_same_v<View, IndexView>) {
            const JsonIndex::Value& node = value.node().indexValue();
            if (node.isString() && !node.escaped() && node.sharedText()) {
                return Base64Text(node.sharedText(), node.raw());
            }
        }
        auto text = TAMSEL_TRY(value.string());
        return Base64Text(std::move(text));
    }

    friend bool operator==(const Base64Text& left, const Base64Text& right) { return left.text_ == right.text_; }

private:
    std::shared_ptr<const std::string> buffer_;
    std::string_view text_;
};

}  // namespace tamsel::platform
