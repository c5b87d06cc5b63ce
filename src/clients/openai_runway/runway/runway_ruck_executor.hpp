#pragma once

// What the Runway flows share before anything is sent: the user's Runway key (Runway jobs run on
// the user's own key only, never through the maker's proxy), the aspect check on still images sent
// as video frames, the reference entries and tag sentence of a text-to-image prompt, and the media
// type of an input file by its extension.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/key_services.hpp"
#include "accounts/service_error.hpp"
#include "clients/openai_runway/runway_wire.hpp"
#include "platform/logger.hpp"
#include "records/generation_context.hpp"
#include "records/generation_status.hpp"
#include "records/image_part.hpp"
#include "records/job_errors.hpp"

namespace tamsel::clients {

// A Runway job refused before anything was sent (domain "Runway"): code 400 for an input Runway
// would refuse (it then carries {"error": the message} as the provider's reply, so the failure
// reads like one of Runway's own), code 0 for inputs no flow takes.
struct RunwayError {
    static constexpr std::string_view kDomain = "Runway";
    static constexpr std::int64_t kInvalidInput = 400;
    static constexpr std::int64_t kUnsupportedInputs = 0;

    std::int64_t code = kUnsupportedInputs;
    std::string description;
    std::optional<nlohmann::ordered_json> runwayErrorResponse;

    static RunwayError invalidInput(std::string message);
    static RunwayError unsupportedInputs(std::string message);

    std::string message() const { return description; }

    friend bool operator==(const RunwayError&, const RunwayError&) = default;
};

// Where a flow's key comes from. Blocks the job's thread; nothing when the job was stopped first.
using RunwayKeySource = std::function<std::optional<accounts::KeyService::KeyResult>(std::stop_token)>;

// The key the Runway key service holds, else the keychain's (loaded once, then held), both asked
// for on the main thread, where the service lives, while the job's thread waits.
RunwayKeySource runwayKeyFromAccounts(accounts::KeyService& service);
RunwayKeySource runwayKeyFromAccounts();

// Why a flow has no key: the job was stopped, or the key could not be loaded.
struct RunwayKeyStopped {};
using RunwayKeyFailure = std::variant<records::LLMError, RunwayKeyStopped>;

// The executor of Runway jobs. It keeps nothing between jobs; each job runs one of four flows.
class RunwayRuckExecutor {
public:
    RunwayRuckExecutor();

    // The key for one flow run. With no key stored the job's status subject gets one
    // generationFailed event ("Runway API key missing") and the flow fails with apiKeyMissing; any
    // other failure to load is unknown with "Failed to load Runway API key: " + its text, without
    // an event.
    [[nodiscard]] static std::expected<std::string, RunwayKeyFailure> loadRunwayKey(
        const records::GenerationContext& context, platform::Broadcast<records::GenerationStatusEvent>& statusEvents,
        const RunwayKeySource& keySource, std::stop_token stop = {});

    // Runway takes still frames between 1:2 and 2:1 (both bounds included). Reads the stated pixel
    // size only; the pixels are never decoded. The message names the image by `label` ("Image"
    // when none): "First image aspect ratio (3.000) must be between 0.5 and 2.0. Current image:
    // 3000.0×1000.0)".
    [[nodiscard]] static std::expected<void, RunwayError> validateAspectRatio(std::span<const std::byte> bytes,
                                                                              std::optional<std::string_view> label);

    // One reference per part, in order: the part as a data URL, tagged with the part's tag.
    static std::vector<RunwayReferenceImage> referenceImageEntries(const std::vector<generation::ImagePart>& parts);

    // The prompt with "\nUse @img1 and @img2 as references." naming every tag the prompt does not
    // already mention as "@" + tag (a plain substring test, case-sensitive); unchanged when it
    // mentions them all or there are no references.
    static std::string promptAddingReferenceTags(std::string_view prompt,
                                                 const std::vector<RunwayReferenceImage>& references);

    // The media type of the image and video files Runway takes (png, jpg/jpeg, gif, webp, mp4,
    // mov, in any case); "application/octet-stream" for every other extension.
    static std::string mediaMimeType(std::string_view fileExtension);

    const platform::Logger& logger() const { return logger_; }

private:
    platform::Logger logger_;
};

}  // namespace tamsel::clients
