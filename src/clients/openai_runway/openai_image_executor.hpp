#pragma once

// An image job with GPT Image 1: the job's texts become the prompt; without reference images it
// is a JSON "images/generations" request, with them a multipart "images/edits" request carrying
// each image. The request is recorded in the job folder before it is sent ("request_raw.txt" with
// its credentials redacted, then "request.json"), the returned PNG is written to
// "outputs/out_openai_<tag>.png", and a failure is recorded with the provider's real status and
// reply before it leaves.
//
// What the generation jobs supply (the job's credential, the picked size, the image conversion,
// the status tracker) comes in through OpenAIImageJobServices; everything blocks, so run it on
// the job's worker thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/google/media_dimension_settings.hpp"
#include "clients/openai_runway/openai_interactor.hpp"
#include "clients/openai_runway/openai_job.hpp"
#include "clients/openai_runway/openai_wire.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "records/generation_event.hpp"
#include "records/job_errors.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"

namespace tamsel::clients {

struct OpenAIImageJobServices : OpenAIJobServices {
    // The size the user's aspect ratio picks (pickedOutputSize).
    std::function<OpenAIGPTImage1Size()> outputSize;
};

// The size the settings pick for the user's shape, taken now, on the main thread where the settings
// live; the job that later asks for it runs elsewhere.
std::function<OpenAIGPTImage1Size()> pickedOutputSize(const MediaDimensionSettings& settings);

struct OpenAIImageRuckExecutor {
    static constexpr std::size_t kPromptLimit = 4000;

    std::string modelName = "gpt-image-1";

    using Failure = std::variant<records::LLMError, OpenAIValidationError, jobs::APIExecutionError>;

    // One result, or the failure: "Missing interaction ID", apiKeyMissing (after
    // cancelingGeneration), "No valid prompt for image ruck", a generation prompt over 4000
    // characters, or an APIExecutionError recorded in the job folder.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, Failure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, const OpenAIImageJobServices& services,
        std::stop_token stop = {}) const;

    // "out_openai_" + the job id's first 8 characters in lower case + ".png".
    static std::string outputFileName(const platform::Uuid& ruckID);
};

}  // namespace tamsel::clients
