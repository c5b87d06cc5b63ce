#pragma once

// Turns one output of a provider step into the finished item a job returns. A video that the step
// downloaded to a temporary file becomes a video item holding the file as a data URL, sized by its
// first video track (rotation applied), or by the user's Veo shape when the file tells none.

#include <expected>

#include "clients/google/gemini_interactor.hpp"
#include "clients/google/gemini_vocabulary.hpp"
#include "platform/clock.hpp"
#include "records/job_errors.hpp"
#include "records/tolm.hpp"

namespace tamsel::clients {

// `fallbackRatio` is the Veo ratio the settings picked when the job was made (on the main thread,
// where the settings live): 16:9 gives 1280 × 720, 9:16 gives 720 × 1280. The temporary file stays
// where it is. Fails only when the file cannot be read (LLMError unknown with the read error).
[[nodiscard]] std::expected<records::Tolm, records::LLMError> resolveTolm(const clients::RuckStepOutput& output,
                                                                          clients::GeminiVideoRatio fallbackRatio,
                                                                          platform::Clock& clock);

}  // namespace tamsel::clients
