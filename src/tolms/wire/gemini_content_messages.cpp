#include "tolms/wire/gemini_content_messages.hpp"

namespace tolms {

// ---- response ----

std::optional<std::string> GeminiGenerateContentResponse::firstText() const {
    if (!candidates || candidates->empty()) {
        return std::nullopt;
    }
    const std::optional<Content>& content = candidates->front().content;
    if (!content || !content->parts || content->parts->empty()) {
        return std::nullopt;
    }
    return content->parts->front().text;
}

// ---- image answer ----

std::vector<GeminiImageGenerateResponse::InlineData> GeminiImageGenerateResponse::inlineImages() const {
    std::vector<InlineData> images;
    for (const Candidate& candidate : candidates.value_or(std::vector<Candidate>{})) {
        if (!candidate.content || !candidate.content->parts) {
            continue;
        }
        for (const Part& part : *candidate.content->parts) {
            if (part.inlineData) {
                images.push_back(*part.inlineData);
            }
        }
    }
    return images;
}

std::string googleAspectRatioText(const AspectRatio& ratio) {
    if (ratio == AspectRatio::ratio21x9()) {
        return "21:9";
    }
    return ratio.description();
}

}  // namespace tolms
