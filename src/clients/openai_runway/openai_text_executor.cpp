/*
 * Turns a job's items into a chat completions request, sends it, and turns the reply into a text
 * item. makeChatRequest and generateText hold the two conversions, and both entry points share
 * them. generate returns the exchange to its caller in memory; execute adds the job's start,
 * status events, the capture of request and failures, and the output file. In execute, failures up
 * to the formed request are returned plain, and later ones go through captureOpenAIJobFailure.
 */
#include "clients/openai_runway/openai_text_executor.hpp"

#include <chrono>

#include "jobs/executor_inputs.hpp"
#include "jobs/provider_request_helpers.hpp"
#include "platform/atomic_file.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::clients {

using records::GenerationEvent;
using records::LLMError;
using records::Tolm;
using ContentPart = OpenAIChatCompletionsRequest::ContentPart;

namespace {

// Points into the given object instead of copying, so the result lives no longer than that object.
// A missing key and a value that is no string both give null.
const std::string* textMember(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

bool isBlank(std::string_view text) {
    return platform::trimmedWhitespace(text).empty();
}

}  // namespace

// Nothing means the part can't be carried over: an unknown type, or a known one without its
// payload. chatCompletionsRequest then skips the part and keeps the rest of the message.
std::optional<ContentPart> chatContent(const nlohmann::ordered_json& dictionary) {
    if (!dictionary.is_object()) {
        return std::nullopt;
    }
    const std::string* type = textMember(dictionary, "type");
    if (type == nullptr) {
        return std::nullopt;
    }
    if (*type == "text") {
        if (const std::string* text = textMember(dictionary, "text")) {
            return ContentPart{"text", *text, std::nullopt};
        }
    } else if (*type == "image_url") {
        // The address sits one level down, as in {"type": "image_url", "image_url": {"url":
        // "..."}}; a plain string in place of the inner object is not accepted.
        const auto image = dictionary.find("image_url");
        if (image != dictionary.end() && image->is_object()) {
            if (const std::string* url = textMember(*image, "url")) {
                return ContentPart{"image_url", std::nullopt, OpenAIChatCompletionsRequest::ImageUrl{*url}};
            }
        }
    }
    return std::nullopt;
}

// Broken structure refuses the whole request, while unsupported content is merely left out. Given
// one message with a text part and another with just an "input_audio" part, the second vanishes
// and the request holds one message; had the second lacked its role, nothing would be returned.
std::optional<OpenAIChatCompletionsRequest> chatCompletionsRequest(std::string model,
                                                                   const nlohmann::ordered_json& messageDictionaries) {
    if (!messageDictionaries.is_array() || messageDictionaries.empty()) {
        return std::nullopt;
    }
    OpenAIChatCompletionsRequest request;
    request.model = std::move(model);
    for (const auto& dictionary : messageDictionaries) {
        if (!dictionary.is_object() || dictionary.empty()) {
            return std::nullopt;
        }
        const std::string* role = textMember(dictionary, "role");
        const auto content = dictionary.find("content");
        if (role == nullptr || content == dictionary.end() || !content->is_array()) {
            return std::nullopt;
        }
        std::vector<ContentPart> parts;
        for (const auto& part : *content) {
            if (!part.is_object()) {
                return std::nullopt;
            }
            if (auto converted = chatContent(part)) {
                parts.push_back(std::move(*converted));
            }
        }
        // A message whose parts were all skipped, or whose content array was empty, is dropped, so
        // no message goes out with empty content.
        if (!parts.empty()) {
            request.messages.push_back({*role, OpenAIChatCompletionsRequest::Content::parts(std::move(parts))});
        }
    }
    if (request.messages.empty()) {
        return std::nullopt;
    }
    return request;
}

std::expected<OpenAITextRuckExecutor::ChatRequest, LLMError> OpenAITextRuckExecutor::makeChatRequest(
    const std::vector<Tolm>& items, const records::ImagePartConversion& imageParts) const {
    const auto description = records::makeImageDescriptionRequest(items, imageParts);
    if (!description) {
        return std::unexpected(LLMError::promptPreparationFailed("Empty prompt"));
    }
    auto request = chatCompletionsRequest(description->model, description->messages);
    if (!request) {
        return std::unexpected(LLMError::promptPreparationFailed("Failed to encode prompt for OpenAI"));
    }
    std::string joined;
    // A flag is used because an empty first text leaves joined empty too: "" and "a" give "\na",
    // and a test for joined.empty() would lose that line break.
    bool first = true;
    for (const Tolm& item : items) {
        if (item.kind != Tolm::Kind::text) {
            continue;
        }
        if (!first) {
            joined += '\n';
        }
        joined += item.dataRef;
        first = false;
    }
    // The joined text is the prompt put on record; the request was already built from the
    // description. Blank text, as when the items are all images, is replaced by defaultPrompt;
    // other text keeps its outer whitespace.
    return ChatRequest{isBlank(joined) ? defaultPrompt : std::move(joined), std::move(*request)};
}

std::expected<std::vector<GeneratedMedia>, LLMError> OpenAITextRuckExecutor::generateText(
    const OpenAIChatCompletionsResponse& response, const platform::Uuid& ruckID) const {
    // Choices after the first are ignored. Trimming serves the test alone: a reply of " hi\n" is
    // kept with its whitespace, in both the item and the output data.
    if (response.choices.empty() || !response.choices.front().message.content ||
        isBlank(*response.choices.front().message.content)) {
        return std::unexpected(LLMError::unexpectedResponse("OpenAI did not return text"));
    }
    const std::string& content = *response.choices.front().message.content;
    Tolm item;
    item.id = platform::Uuid::random();
    item.kind = Tolm::Kind::text;
    item.dataRef = content;
    item.createdBy = ruckID;
    item.createdAt = std::chrono::system_clock::now();
    item.meta[records::metaKey::kModel] = model;
    std::vector<GeneratedMedia> outputs;
    outputs.push_back(GeneratedMedia{std::move(item), "text/plain", content});
    return outputs;
}

std::expected<OpenAITextRuckExecutor::Run, OpenAIInteractorError> OpenAITextRuckExecutor::generate(
    const OpenAIAPIInteractor& interactor, const std::vector<Tolm>& items, const platform::Uuid& ruckID,
    const records::ImagePartConversion& imageParts, std::stop_token stop) const {
    auto chat = TAMSEL_TRY(makeChatRequest(items, imageParts));
    auto request = accounts::waitingForResult(interactor.makeJSONRequest("chat/completions", chat.request, model));
    if (!request) {
        return std::unexpected(LLMError::unknown("Failed to create valid OpenAI request"));
    }
    // Copied, not moved, up: GCC 12 warns of an uninitialized status error where this variant is moved.
    auto response = interactor.send<OpenAIChatCompletionsResponse>(*request, std::move(stop));
    if (!response) {
        return std::unexpected(response.error());
    }
    auto outputs = TAMSEL_TRY(generateText(*response, ruckID));
    return Run{std::move(chat.promptText), std::move(chat.request), std::move(*response), std::move(outputs)};
}

}  // namespace tamsel::clients

namespace tamsel::clients {

namespace {

constexpr std::string_view kChatEndpoint = "chat/completions";

}  // namespace

const records::TolmsSpecification& OpenAITextRuckExecutor::specification() {
    return jobs::specification(jobs::TabledExecutor::openAIText);
}

std::expected<std::vector<records::RuckResult>, OpenAITextRuckExecutor::Failure> OpenAITextRuckExecutor::execute(
    const records::RuckPack& pack, const records::Ruck& ruck, const OpenAIJobServices& services,
    std::stop_token stop) const {
    const auto interactor = TAMSEL_TRY(startOpenAIJob(pack, ruck, services));
    services.report(GenerationEvent::PreparingGeneration{1200, 800});
    const std::vector<Tolm> items = records::RuckPack::inputTolms(pack.inputs);
    // Runs before fail exists, so an empty prompt comes back as a bare LLMError with no exchange
    // recorded.
    auto chat = TAMSEL_TRY(makeChatRequest(items, services.imageParts));
    services.report(GenerationEvent::StartingGeneration{});

    // A request that won't convert to a dictionary does not stop the send; failures are then
    // recorded without it, and the check after the reply ends the job.
    const auto requestRecord = jobs::jsonDictionary(chat.request);
    const std::optional<nlohmann::json> requestDictionary =
        requestRecord ? std::optional(*requestRecord) : std::nullopt;
    // Every failure from here on is recorded with what the provider really answered.
    const auto fail = [&](const OpenAIJobError& error) -> Failure {
        return captureOpenAIJobFailure(error, pack, requestDictionary, std::string(kChatEndpoint));
    };

    const auto request = accounts::waitingForResult(interactor.makeJSONRequest(kChatEndpoint, chat.request, model));
    if (!request) {
        return std::unexpected(fail(LLMError::unknown("Failed to create valid OpenAI request")));
    }
    // Saved ahead of the send, so the capture does not depend on how the exchange ends.
    jobs::saveRequestCapture(*request, chat.request, pack);
    auto response = TAMSEL_TRY_OR(interactor.send<OpenAIChatCompletionsResponse>(*request, std::move(stop)),
                                  [&](auto&& error) { return fail(widen(error)); });
    services.report(GenerationEvent::ProcessingGenerationResult{});
    auto outputs = TAMSEL_TRY_OR(generateText(response, ruck.id), fail);
    const auto responseDictionary = jobs::jsonDictionary(response);
    // Both are dereferenced for the results below, and no output has been written yet when this
    // ends the job.
    if (!requestDictionary || !responseDictionary) {
        return std::unexpected(fail(LLMError::unknown("Failed to convert to dictionary")));
    }

    const auto saveFailure = [&](const platform::FileError& error) {
        return fail(LLMError::fileSaveFailed(error.message()));
    };
    std::vector<records::RuckResult> results;
    for (GeneratedMedia& output : outputs) {
        const auto folder = TAMSEL_TRY_OR(pack.createOutputsDirectory(), saveFailure);
        // The name is built from the ruck id and the file type alone, which is enough for the
        // single output generateText gives; two outputs of one type would pass the same arguments.
        const auto file = folder / records::RuckPack::outputFileName("out_openai_", ruck.id,
                                                                     records::RuckPack::fileExtension(output.mimeType));
        TAMSEL_TRY_OR(platform::writeFileAtomically(file, output.data, records::RuckPack::kOutputDurability),
                      saveFailure);
        // Built after the write has succeeded, so a returned result names a file that was written.
        records::RuckResult result;
        result.tolm = std::move(output.tolm);
        result.file = file;
        result.endpoint = std::string(kChatEndpoint);
        result.method = "POST";
        result.request = *requestDictionary;
        result.response = *responseDictionary;
        result.promptText = chat.promptText;
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace tamsel::clients
