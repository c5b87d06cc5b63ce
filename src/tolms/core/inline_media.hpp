#pragma once

// Media a JSON request body carries as text: base64, or a data URL. Made from bytes, it shares
// them instead of holding their text, and a body sent through HTTP::jsonBody encodes them while
// it is sent (see InlineMediaCapture), so a body of many megabytes of images never sits in memory
// as text. Made from a text (one a test writes, a value already encoded), it is that text.
// Either way its JSON form is the same string.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolms/core/body_stream.hpp"

namespace tolms {

class InlineMedia {
public:
    InlineMedia() = default;
    InlineMedia(std::string text)  // NOLINT: a text is the media's text
        : text_(std::move(text)) {}
    InlineMedia(const char* text) : text_(text) {}  // NOLINT: as above

    // The base64 text of `bytes`, after `prefix` ("data:image/png;base64," makes a data URL).
    static InlineMedia base64(std::shared_ptr<const std::string> bytes, std::string prefix = {});
    static InlineMedia dataURL(std::string_view mimeType, std::shared_ptr<const std::string> bytes);

    // The whole text, encoded now when it was made from bytes: for where a text is needed.
    std::string text() const;
    // The bytes it encodes, when it was made from them.
    const std::shared_ptr<const std::string>& bytes() const { return bytes_; }
    const std::string& prefix() const { return text_; }

    // Equal when their texts are.
    friend bool operator==(const InlineMedia& left, const InlineMedia& right);
    friend std::ostream& operator<<(std::ostream& out, const InlineMedia& media) { return out << media.text(); }
    // Written as its text, or as a placeholder while a capture lives.
    friend std::string jsonForm(const InlineMedia& value);

private:
    // With bytes: the prefix; without: the whole text.
    std::string text_;
    std::shared_ptr<const std::string> bytes_;
};

// While one lives, the media made from bytes that jsonForm writes on its thread become placeholders
// (a random mark each, which no other text can hold), and `body` turns the JSON text written
// meanwhile into a body stream that encodes each where its placeholder stood: the same bytes as
// the text written without a capture.
class InlineMediaCapture {
public:
    InlineMediaCapture();
    ~InlineMediaCapture();
    InlineMediaCapture(const InlineMediaCapture&) = delete;
    InlineMediaCapture& operator=(const InlineMediaCapture&) = delete;

    // Nothing when no media became a placeholder: the text is the body. `escapeSlashes` tells how
    // the text was written (JsonStyle::escapeSlashes), as the media's text must be written alike.
    std::optional<std::shared_ptr<const BodyStream>> body(std::string_view text, bool escapeSlashes) const;

    // The placeholder of the media, which the capture keeps (for jsonForm).
    std::string placeholder(const InlineMedia& media);
    static InlineMediaCapture* current();

private:
    std::string mark_;
    std::vector<InlineMedia> media_;
    InlineMediaCapture* outer_ = nullptr;
};

}  // namespace tolms
