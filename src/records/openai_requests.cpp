/*
 * Builds the model name and payload of two OpenAI requests from a job's input items, without
 * sending anything. Both builders gather the usable texts through nonBlankTexts, then the images,
 * and fall back to a fixed English sentence when there are images but no text. They differ in how
 * images travel: the composition request lists their URLs, the description request embeds their
 * bytes.
 */
#include "records/openai_requests.hpp"

#include <glib.h>

#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/unicode.hpp"

namespace tamsel::records {
namespace {

constexpr std::size_t kMaximumReferences = 5;

bool isBlank(const std::string& text) {
    return platform::trimmedWhitespace(text).empty();
}

// An absolute URI by RFC 3986: data, file and http(s) addresses pass; empty text, bare words and
// text with spaces do not.
bool parsesAsURL(const std::string& text) {
    return !text.empty() && g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// The pointers refer into items, so that vector must stay alive and unchanged while the result is
// used.
std::vector<const Tolm*> nonBlankTexts(const std::vector<Tolm>& items) {
    std::vector<const Tolm*> texts;
    for (const Tolm& item : items) {
        if (item.kind == Tolm::Kind::text && !isBlank(item.dataRef)) {
            texts.push_back(&item);
        }
    }
    return texts;
}

}  // namespace

std::optional<ImageCompositionRequest> makeImageCompositionRequest(const std::vector<Tolm>& references) {
    if (references.empty()) {
        return std::nullopt;
    }
    std::string prompt;
    const std::vector<const Tolm*> texts = nonBlankTexts(references);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        prompt += (i == 0 ? "" : "\n ") + texts[i]->dataRef;
    }
    bool hasImage = false;
    std::vector<std::string> urls;
    for (const Tolm& item : references) {
        if (item.kind != Tolm::Kind::image) {
            continue;
        }
        // Set before the URL is checked, so a single image with an unusable address still yields a
        // request, with the fixed prompt and no URLs.
        hasImage = true;
        // An address that does not parse takes no place: of seven images with a bad second one,
        // the first and the third to sixth are kept.
        if (urls.size() < kMaximumReferences && parsesAsURL(item.dataRef)) {
            urls.push_back(item.dataRef);
        }
    }
    if (texts.empty()) {
        if (!hasImage) {
            return std::nullopt;
        }
        prompt = "Generate an image based on these references.";
    }
    return ImageCompositionRequest{{{"model", "gpt-image-1"}, {"prompt", std::move(prompt)}}, std::move(urls)};
}

std::optional<ChatRequest> makeImageDescriptionRequest(const std::vector<Tolm>& items,
                                                       const ImagePartConversion& imageParts) {
    if (items.empty()) {
        return std::nullopt;
    }
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    const std::vector<const Tolm*> texts = nonBlankTexts(items);
    for (const Tolm* text : texts) {
        content.push_back({{"type", "text"}, {"text", text->dataRef}});
    }
    // Calling an empty std::function would throw, so a missing conversion counts as no images.
    const std::vector<records::ImagePart> parts = imageParts ? imageParts(items) : std::vector<records::ImagePart>{};
    for (const records::ImagePart& part : parts) {
        const std::string url = platform::makeDataURL(part.mimeType, part.data);
        content.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
    }
    if (texts.empty()) {
        if (parts.empty()) {
            return std::nullopt;
        }
        // The wording follows the converted parts, not the items: two images of which one was
        // dropped give "Describe this image."
        const nlohmann::ordered_json intro = {
            {"type", "text"}, {"text", parts.size() == 1 ? "Describe this image." : "Describe these images."}};
        content.insert(content.begin(), intro);
    }
    nlohmann::ordered_json message = {{"role", "user"}, {"content", std::move(content)}};
    return ChatRequest{"gpt-4o", nlohmann::ordered_json::array({std::move(message)})};
}

}  // namespace tamsel::records
