#pragma once

// What the OpenAI jobs (text, image, video) share around their own request: the services the
// generation jobs hand in, the start every job makes (interaction id, credential), the record of
// the request in the job folder before it is sent, and the names of the output files.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clients/openai_runway/openai_interactor.hpp"
#include "platform/clock.hpp"
#include "platform/uuid.hpp"
#include "records/generation_event.hpp"
#include "records/job_errors.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "tolms/core/url_request.hpp"

namespace tamsel::clients {

struct OpenAIJobServices {
    // The job's own interactor, with the credential of this moment; nothing without one.
    std::function<std::optional<OpenAIAPIInteractor>()> makeInteractor;
    // The job's image items as uploads (JPEG and PNG kept), unreadable ones left out.
    records::ImagePartConversion imageParts;
    // The job's status tracker.
    std::function<void(const generation::GenerationEvent::Value&)> report;
    // Paces the waits of jobs that poll.
    platform::Clock* clock = &platform::Clock::real();
};

// The start of every OpenAI job: "Missing interaction ID" without an interaction id (nothing
// reported), else validatingGeneration and the job's interactor; without a credential
// cancelingGeneration and apiKeyMissing.
[[nodiscard]] std::expected<OpenAIAPIInteractor, records::LLMError> startOpenAIJob(const records::Ruck& ruck,
                                                                                   const OpenAIJobServices& services);

// "request_raw.txt" gets the request as text with its credentials redacted and, only when that was
// written, "request.json" the summary, pretty-printed. Neither failure stops the job.
void saveRequestCapture(const tolms::URLRequest& request, const nlohmann::ordered_json& summary,
                        const records::RuckPack& pack);

// `prefix` + the id's first 8 characters in lower case (pieces of other characters than letters,
// digits, "-" and "_" joined by "-") + the extension of the MIME type: "out_openai_3fa85f64.png".
std::string openAIOutputFileName(std::string_view prefix, const platform::Uuid& ruckID, std::string_view mimeType);

// A record as a JSON value; nothing when it holds text that is no UTF-8.
std::optional<nlohmann::json> jsonDictionary(const nlohmann::ordered_json& record);

}  // namespace tamsel::clients
