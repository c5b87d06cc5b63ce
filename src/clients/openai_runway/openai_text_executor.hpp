#pragma once

// A text job with OpenAI's chat completions: the selected texts and images become one user
// message, sent as "chat/completions" through the job's interactor, and the first answer becomes
// a new text item.
//
//   OpenAITextRuckExecutor executor;   // "gpt-4o", text, "Please answer helpfully."
//   auto results = executor.execute(pack, ruck, services, stop);   // the job's worker thread
//
// What the generation jobs supply (credential, image conversion, status tracker) comes in through
// OpenAIJobServices.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/openai_runway/openai_interactor.hpp"
#include "clients/openai_runway/openai_job.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "platform/uuid.hpp"
#include "records/job_errors.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"
#include "records/tolm.hpp"
#include "records/tolms_specification.hpp"
#include "tolms/wire/openai_records.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tamsel::clients {

// The chat body ("model", "messages"; each message "role" and "content" parts) and its reply are
// the provider library's records.
using OpenAIChatCompletionsRequest = tolms::OpenAIGPTRequest;
using OpenAIChatCompletionsResponse = tolms::OpenAIChatResponse;

// One content dictionary as a part: {"type":"text","text":…} or {"type":"image_url",
// "image_url":{"url":…}}; anything else, or a member of the wrong kind, gives nothing.
std::optional<OpenAIChatCompletionsRequest::ContentPart> chatContent(const nlohmann::ordered_json& dictionary);

// The request for message dictionaries. Nothing for no messages, or when a message is not an
// object with a text "role" and a "content" list of objects; parts that do not convert are
// dropped, and a message left without parts with them; nothing when no message remains.
std::optional<OpenAIChatCompletionsRequest> chatCompletionsRequest(std::string model,
                                                                   const nlohmann::ordered_json& messageDictionaries);

// A produced item with the bytes the output writer stores for it.
struct GeneratedMedia {
    records::Tolm tolm;
    std::string mimeType;
    std::string data;
};

struct OpenAITextRuckExecutor {
    std::string model = "gpt-4o";
    records::Tolm::Kind expectedOutput = records::Tolm::Kind::text;
    // What the records show as the prompt when the selection holds no text.
    std::string defaultPrompt = "Please answer helpfully.";

    struct ChatRequest {
        // For the records only: the texts joined by line feeds, or the default prompt.
        std::string promptText;
        OpenAIChatCompletionsRequest request;
    };
    // "Empty prompt" without a text with content or a readable image; "Failed to encode prompt
    // for OpenAI" when the message does not convert.
    [[nodiscard]] std::expected<ChatRequest, records::LLMError> makeChatRequest(
        const std::vector<records::Tolm>& items, const records::ImagePartConversion& imageParts) const;

    // The first choice's content, untrimmed, as a text item of the job; "OpenAI did not return
    // text" when it is missing or blank (later choices are not looked at).
    [[nodiscard]] std::expected<std::vector<GeneratedMedia>, records::LLMError> generateText(
        const OpenAIChatCompletionsResponse& response, const platform::Uuid& ruckID) const;

    // "Missing interaction ID", apiKeyMissing (after cancelingGeneration), the request builder's
    // own refusal, or an APIExecutionError recorded in the job folder.
    using Failure = std::variant<records::LLMError, jobs::APIExecutionError>;

    // The whole text job: progress events, the request recorded in the job folder, the exchange, one
    // "outputs/out_openai_<tag>.txt" per answer and its result.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, Failure> execute(const records::RuckPack& pack,
                                                                                   const records::Ruck& ruck,
                                                                                   const OpenAIJobServices& services,
                                                                                   std::stop_token stop = {}) const;

    // The inputs the Generate rule lets through: any number of texts, at most 500 images.
    static const records::TolmsSpecification& specification();

    struct Run {
        std::string promptText;
        OpenAIChatCompletionsRequest request;
        OpenAIChatCompletionsResponse response;
        std::vector<GeneratedMedia> outputs;
    };
    // Request, exchange and answer in order, stopping at the first failure. A request that cannot
    // be built fails with "Failed to create valid OpenAI request".
    [[nodiscard]] std::expected<Run, OpenAIInteractorError> generate(const OpenAIAPIInteractor& interactor,
                                                                     const std::vector<records::Tolm>& items,
                                                                     const platform::Uuid& ruckID,
                                                                     const records::ImagePartConversion& imageParts,
                                                                     std::stop_token stop = {}) const;
};

}  // namespace tamsel::clients
