#pragma once

// The two request builders of the OpenAI jobs that work straight from a job's input items: the
// image job's prompt and reference images, and the text job's chat message.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/image_part.hpp"
#include "records/tolm.hpp"

namespace tamsel::records {

struct ImageCompositionRequest {
    // Exactly "model" = "gpt-image-1" and "prompt".
    std::map<std::string, std::string> parameters;
    // The image items' URLs that parse, in input order, at most five.
    std::vector<std::string> referenceURLs;
};

// Nothing for no items, or for items with neither a non-blank text nor an image. Texts are joined
// untrimmed with "\n "; without text but with images the prompt is
// "Generate an image based on these references.".
std::optional<ImageCompositionRequest> makeImageCompositionRequest(const std::vector<Tolm>& references);

struct ChatRequest {
    std::string model;                // "gpt-4o"
    nlohmann::ordered_json messages;  // one user message: {"role": "user", "content": [parts]}
};

// Turns the image items of a list into upload parts, dropping those that cannot be read, with
// JPEG and PNG kept as they are (the job's image-part conversion without JPEG preference).
using ImagePartConversion = std::function<std::vector<records::ImagePart>(const std::vector<Tolm>&)>;

// The non-blank texts as text parts (untrimmed), then each image as a data-URL part; without text
// the images are introduced with "Describe this image." or "Describe these images.". Nothing when
// there is neither text nor a usable image.
std::optional<ChatRequest> makeImageDescriptionRequest(const std::vector<Tolm>& items,
                                                       const ImagePartConversion& imageParts);

}  // namespace tamsel::records
