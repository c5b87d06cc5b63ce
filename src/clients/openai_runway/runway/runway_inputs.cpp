/*
 * Supplies the flows with their key and their checked inputs. The key source asks the account
 * service on the main thread, and loadRunwayKey sorts its answer into a key, a stop, a missing key
 * or another failure. The remaining functions depend on their arguments alone: they test image
 * shape, turn image parts into reference entries, add missing tags to a prompt and name media
 * types. Reference entries have to be built before the prompt, since the tags come from them.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "platform/ascii_text.hpp"
#include "platform/clock.hpp"
#include "platform/data_url.hpp"
#include "platform/main_thread.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/media_types.hpp"
#include "platform/number_text.hpp"
#include "records/generation_error.hpp"

namespace tamsel::clients {

using records::GenerationEvent;

// The message is copied into the reply before it is moved into the error, so both carry the same
// text. The reply has the form of an object with one "error" field.
RunwayError RunwayError::invalidInput(std::string message) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["error"] = message;
    return RunwayError{kInvalidInput, std::move(message), std::move(reply)};
}

RunwayError RunwayError::unsupportedInputs(std::string message) {
    return RunwayError{kUnsupportedInputs, std::move(message), std::nullopt};
}

RunwayKeySource runwayKeyFromAccounts(accounts::KeyService& service) {
    // The source may be called long after it was made, so it holds the service weakly and does not
    // prolong its life. A service that is gone answers like one with no key set.
    std::weak_ptr<accounts::KeyService> owner = service.weak_from_this();
    return [owner](std::stop_token stop) {
        return awaitMainThread<accounts::KeyService::KeyResult>(
            [owner](std::function<void(accounts::KeyService::KeyResult)> answer) {
                const auto service = owner.lock();
                if (!service) {
                    answer(std::unexpected(accounts::ServiceError::notSet()));
                    return;
                }
                // A key already held is answered at once, without starting a load.
                if (const auto& held = service->key().get()) {
                    answer(*held);
                    return;
                }
                // The callback captures the strong pointer, which keeps the service alive until
                // the load has answered.
                service->loadKey([service, answer](accounts::KeyService::KeyResult result) {
                    // The service knows which keychain answers mean that no key is stored.
                    if (!result && service->keyError().get() == accounts::ServiceError::notSet()) {
                        result = std::unexpected(accounts::ServiceError::notSet());
                    }
                    answer(std::move(result));
                });
            },
            std::move(stop));
    };
}

std::expected<std::string, RunwayKeyFailure> RunwayRuckExecutor::loadRunwayKey(
    const records::GenerationContext& context, platform::Broadcast<records::GenerationStatusEvent>& statusEvents,
    const RunwayKeySource& keySource, std::stop_token stop) {
    // The answer has two layers: an empty outer value means that the wait was stopped, while the
    // inner one holds either the key or the service's error. They are tested in that order,
    // because the inner one exists only if the outer does.
    auto loaded = keySource(std::move(stop));
    if (!loaded) {
        return std::unexpected(RunwayJobStopped{});
    }
    if (*loaded) {
        return std::move(**loaded);
    }
    const accounts::ServiceError& error = loaded->error();
    // Only a missing key sends a failure event from here; other load errors are returned with
    // their message and leave the status stream untouched.
    if (error.is(accounts::ServiceError::Kind::notSet)) {
        statusEvents.send(records::GenerationStatusEvent{context.interactionId, context,
                                                         GenerationEvent{GenerationEvent::GenerationFailed{
                                                             records::GenerationError::missingAuthenticator("Runway")}},
                                                         "Runway API key missing"});
        return std::unexpected(records::LLMError::apiKeyMissing());
    }
    return std::unexpected(records::LLMError::unknown("Failed to load Runway API key: " + error.message()));
}

std::expected<void, RunwayError> RunwayRuckExecutor::validateAspectRatio(std::span<const std::byte> bytes,
                                                                         std::optional<std::string_view> label) {
    const auto size = platform::ImageUtility::pixelSize(bytes);
    // Written as a negated comparison so that a height that is not a number is refused along with
    // zero, before the division.
    if (!size || !(size->height > 0)) {
        return std::unexpected(RunwayError::invalidInput("Invalid image. Images must have non-zero dimensions."));
    }
    const double ratio = size->width / size->height;
    // Both ends are allowed: 1000 by 500 gives 2.0 and passes, while 1001 by 500 gives 2.002 and
    // is refused. A width of zero gives 0 and fails here as well.
    if (ratio >= 0.5 && ratio <= 2.0) {
        return {};
    }
    return std::unexpected(RunwayError::invalidInput(fmt::format(
        "{} aspect ratio ({:.3f}) must be between 0.5 and 2.0. Current image: {}\u00D7{})", label.value_or("Image"),
        ratio, platform::swiftDouble(size->width), platform::swiftDouble(size->height))));
}

std::vector<RunwayReferenceImage> RunwayRuckExecutor::referenceImageEntries(
    const std::vector<records::ImagePart>& parts) {
    // One entry for each part, in the same order. A part without a tag still becomes an entry, but
    // the prompt will not mention it.
    std::vector<RunwayReferenceImage> entries;
    entries.reserve(parts.size());
    for (const auto& part : parts) {
        entries.push_back(RunwayReferenceImage{platform::makeDataURL(part.mimeType, part.data), part.tag});
    }
    return entries;
}

std::string RunwayRuckExecutor::promptAddingReferenceTags(std::string_view prompt,
                                                          const std::vector<RunwayReferenceImage>& references) {
    // Collects the tags the prompt does not mention yet, so text that already names its references
    // is left as written. With "a cat" and tags "a1" and "b2" the result is "a cat\nUse @a1 and
    // @b2 as references."
    std::vector<std::string> missing;
    for (const auto& reference : references) {
        if (reference.tag && prompt.find("@" + *reference.tag) == std::string_view::npos) {
            missing.push_back("@" + *reference.tag);
        }
    }
    if (missing.empty()) {
        return std::string(prompt);
    }
    return fmt::format("{}\nUse {} as references.", prompt, fmt::join(missing, " and "));
}

std::string RunwayRuckExecutor::mediaMimeType(std::string_view fileExtension) {
    // The kinds Runway reads, named as the application's media table names them; "qt" and the
    // rest of the table are no input Runway takes.
    static constexpr std::array<std::string_view, 7> kAccepted{"png", "jpg", "jpeg", "gif", "webp", "mp4", "mov"};
    // Compared in lower case, so "MP4" is accepted like "mp4". The extension is expected without
    // its dot; ".mp4" would match nothing and get the fallback type.
    const std::string lower = platform::asciiLowercased(fileExtension);
    if (std::find(kAccepted.begin(), kAccepted.end(), lower) != kAccepted.end()) {
        if (const auto type = platform::mimeTypeForExtension(lower)) {
            return std::string(*type);
        }
    }
    return "application/octet-stream";
}

}  // namespace tamsel::clients
