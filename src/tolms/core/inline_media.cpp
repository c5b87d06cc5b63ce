#include "tolms/core/inline_media.hpp"

#include <charconv>

#include "platform/base64.hpp"
#include "platform/json.hpp"
#include "platform/uuid.hpp"

namespace tolms {

namespace {

thread_local InlineMediaCapture* gCapture = nullptr;

// The text as the JSON writer writes it inside a string, without the quotation marks.
std::string escapedForJson(const std::string& text, bool escapeSlashes) {
    const auto written = tamsel::platform::writeJson(nlohmann::ordered_json(text), {.escapeSlashes = escapeSlashes});
    return written && written->size() >= 2 ? written->substr(1, written->size() - 2) : text;
}

}  // namespace

InlineMedia InlineMedia::base64(std::shared_ptr<const std::string> bytes, std::string prefix) {
    InlineMedia media;
    media.text_ = std::move(prefix);
    media.bytes_ = bytes ? std::move(bytes) : std::make_shared<const std::string>();
    return media;
}

InlineMedia InlineMedia::dataURL(std::string_view mimeType, std::shared_ptr<const std::string> bytes) {
    return base64(std::move(bytes), "data:" + std::string(mimeType) + ";base64,");
}

std::string InlineMedia::text() const {
    if (!bytes_) {
        return text_;
    }
    return text_ + tamsel::platform::base64Encode(std::string_view(*bytes_));
}

bool operator==(const InlineMedia& left, const InlineMedia& right) {
    if (left.bytes_ && right.bytes_ && left.text_ == right.text_ &&
        (left.bytes_ == right.bytes_ || *left.bytes_ == *right.bytes_)) {
        return true;
    }
    return left.text() == right.text();
}

std::string jsonForm(const InlineMedia& value) {
    if (value.bytes()) {
        if (InlineMediaCapture* capture = InlineMediaCapture::current()) {
            return capture->placeholder(value);
        }
    }
    return value.text();
}

InlineMediaCapture::InlineMediaCapture()
    : mark_("inline-media-" + tamsel::platform::Uuid::random().text() + "-"), outer_(gCapture) {
    gCapture = this;
}

InlineMediaCapture::~InlineMediaCapture() {
    gCapture = outer_;
}

InlineMediaCapture* InlineMediaCapture::current() {
    return gCapture;
}

std::string InlineMediaCapture::placeholder(const InlineMedia& media) {
    media_.push_back(media);
    return mark_ + std::to_string(media_.size() - 1);
}

std::optional<std::shared_ptr<const BodyStream>> InlineMediaCapture::body(std::string_view text,
                                                                          bool escapeSlashes) const {
    if (media_.empty()) {
        return std::nullopt;
    }
    auto stream = std::make_shared<BodyStream>();
    std::size_t from = 0;
    std::size_t searched = 0;
    for (std::size_t at = text.find(mark_); at != std::string_view::npos; at = text.find(mark_, searched)) {
        std::size_t index = 0;
        const char* digits = text.data() + at + mark_.size();
        const auto [end, error] = std::from_chars(digits, text.data() + text.size(), index);
        searched = at + mark_.size();
        if (error != std::errc() || index >= media_.size()) {
            continue;
        }
        const InlineMedia& media = media_[index];
        std::string before(text.substr(from, at - from));
        before += escapedForJson(media.prefix(), escapeSlashes);
        stream->appendBytes(std::move(before));
        stream->appendBase64(media.bytes(), escapeSlashes);
        from = static_cast<std::size_t>(end - text.data());
        searched = from;
    }
    stream->appendBytes(std::string(text.substr(from)));
    return std::shared_ptr<const BodyStream>(std::move(stream));
}

}  // namespace tolms
