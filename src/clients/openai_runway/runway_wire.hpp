#pragma once

// The application's bodies for the Runway task API: the three task-creating requests
// (text_to_image, image_to_video with Gen-4 Turbo or for a two-frame transition, video_to_video), the ratio
// vocabularies each model takes, the task status, and the checks made before a request is sent.
// The records Runway shares with the provider library (the reference image, the moderation
// setting, the reply to a task creation and the polled task) are the library's own.
//
// Keys equal the field names, in the order listed; an optional field without a value is left out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/wire/runway_records.hpp"
#include "tolms/wire/runway_requests.hpp"

namespace tamsel::clients {

using tolms::RunwayContentModeration;
using tolms::RunwayReferenceImage;
// The reply to a task creation: its "id".
using RunwayTaskInitResponse = tolms::RunwayTaskResponse;
// The reply to GET tasks/<id>: "id", "status", "output", and the failure texts.
using RunwayTask = tolms::RunwayTaskStatus;

// --- ratio vocabularies: width:height, listed in the order the size pickers try them ---

enum class RunwayTextToImageRatio {
    r1920x1080,
    r1080x1920,
    r1024x1024,
    r1360x768,
    r1080x1080,
    r1168x880,
    r1440x1080,
    r1080x1440,
    r1808x768,
    r2112x912,
    r1280x720,
    r720x1280,
    r720x720,
    r960x720,
    r720x960,
    r1680x720,
};

constexpr auto enumCases(RunwayTextToImageRatio) {
    using R = RunwayTextToImageRatio;
    return std::array{
        std::pair{R::r1920x1080, std::string_view("1920:1080")},
        std::pair{R::r1080x1920, std::string_view("1080:1920")},
        std::pair{R::r1024x1024, std::string_view("1024:1024")},
        std::pair{R::r1360x768, std::string_view("1360:768")},
        std::pair{R::r1080x1080, std::string_view("1080:1080")},
        std::pair{R::r1168x880, std::string_view("1168:880")},
        std::pair{R::r1440x1080, std::string_view("1440:1080")},
        std::pair{R::r1080x1440, std::string_view("1080:1440")},
        std::pair{R::r1808x768, std::string_view("1808:768")},
        std::pair{R::r2112x912, std::string_view("2112:912")},
        std::pair{R::r1280x720, std::string_view("1280:720")},
        std::pair{R::r720x1280, std::string_view("720:1280")},
        std::pair{R::r720x720, std::string_view("720:720")},
        std::pair{R::r960x720, std::string_view("960:720")},
        std::pair{R::r720x960, std::string_view("720:960")},
        std::pair{R::r1680x720, std::string_view("1680:720")},
    };
}

enum class RunwayGen4TurboRatio { r1280x720, r720x1280, r1104x832, r832x1104, r960x960, r1584x672 };

constexpr auto enumCases(RunwayGen4TurboRatio) {
    using R = RunwayGen4TurboRatio;
    return std::array{
        std::pair{R::r1280x720, std::string_view("1280:720")}, std::pair{R::r720x1280, std::string_view("720:1280")},
        std::pair{R::r1104x832, std::string_view("1104:832")}, std::pair{R::r832x1104, std::string_view("832:1104")},
        std::pair{R::r960x960, std::string_view("960:960")},   std::pair{R::r1584x672, std::string_view("1584:672")},
    };
}

// A transition's sizes: the landscape and portrait 720p sizes of its model.
enum class RunwayTransitionRatio { r1280x720, r720x1280 };

constexpr auto enumCases(RunwayTransitionRatio) {
    using R = RunwayTransitionRatio;
    return std::array{
        std::pair{R::r1280x720, std::string_view("1280:720")},
        std::pair{R::r720x1280, std::string_view("720:1280")},
    };
}

// The same sizes as Gen-4 Turbo and two more, with the square one before 832:1104.
enum class RunwayAlephRatio { r1280x720, r720x1280, r1104x832, r960x960, r832x1104, r1584x672, r848x480, r640x480 };

constexpr auto enumCases(RunwayAlephRatio) {
    using R = RunwayAlephRatio;
    return std::array{
        std::pair{R::r1280x720, std::string_view("1280:720")}, std::pair{R::r720x1280, std::string_view("720:1280")},
        std::pair{R::r1104x832, std::string_view("1104:832")}, std::pair{R::r960x960, std::string_view("960:960")},
        std::pair{R::r832x1104, std::string_view("832:1104")}, std::pair{R::r1584x672, std::string_view("1584:672")},
        std::pair{R::r848x480, std::string_view("848:480")},   std::pair{R::r640x480, std::string_view("640:480")},
    };
}

enum class RunwayImagePosition { first, last };

constexpr auto enumCases(RunwayImagePosition) {
    return std::array{
        std::pair{RunwayImagePosition::first, std::string_view("first")},
        std::pair{RunwayImagePosition::last, std::string_view("last")},
    };
}

enum class RunwayPublicFigureThreshold { auto_, low };

constexpr auto enumCases(RunwayPublicFigureThreshold) {
    return std::array{
        std::pair{RunwayPublicFigureThreshold::auto_, std::string_view("auto")},
        std::pair{RunwayPublicFigureThreshold::low, std::string_view("low")},
    };
}

// The moderation setting with the given threshold, or {} without one.
RunwayContentModeration contentModeration(std::optional<RunwayPublicFigureThreshold> threshold);

// Seconds of video, written as a JSON number.
enum class RunwayVideoDuration { five = 5, ten = 10 };

inline constexpr std::array<RunwayVideoDuration, 2> kRunwayVideoDurations{RunwayVideoDuration::five,
                                                                          RunwayVideoDuration::ten};

// --- the task status ---

// Read from one text, compared after ASCII upper-casing. A task waits while queued, pending,
// throttled (Runway holds it until capacity frees up), running or processing, and ends as
// succeeded, failed or canceled ("CANCELED" and "CANCELLED" alike). Any other text is kept as
// unknown and waited on.
class RunwayStatus {
public:
    enum class Case { queued, processing, running, pending, throttled, succeeded, canceled, failed, unknown };

    static RunwayStatus fromWire(std::string_view text);

    Case value() const { return case_; }
    // The text as received, for unknown.
    const std::string& text() const { return text_; }

    friend bool operator==(const RunwayStatus&, const RunwayStatus&) = default;

private:
    RunwayStatus(Case value, std::string text) : case_(value), text_(std::move(text)) {}

    Case case_;
    std::string text_;
};

// --- validation before anything is sent ---

class RunwayValidationError {
public:
    enum class Kind { promptTextTooLong, tooManyReferenceImages, duplicateImagePositions };

    static constexpr std::size_t kMaximumPromptCharacters = 1000;
    static constexpr std::size_t kMaximumReferenceImages = 3;

    static RunwayValidationError promptTextTooLong(std::size_t characters) {
        return {Kind::promptTextTooLong, characters};
    }
    static RunwayValidationError tooManyReferenceImages(std::size_t count) {
        return {Kind::tooManyReferenceImages, count};
    }
    static RunwayValidationError duplicateImagePositions() { return {Kind::duplicateImagePositions, 0}; }

    Kind kind() const { return kind_; }
    std::size_t count() const { return count_; }
    // "Prompt text is too long (1001 characters). Maximum allowed: 1000" and so on.
    std::string message() const;

    friend bool operator==(const RunwayValidationError&, const RunwayValidationError&) = default;

private:
    RunwayValidationError(Kind kind, std::size_t count) : kind_(kind), count_(count) {}

    Kind kind_;
    std::size_t count_;
};

// At most 1000 user-perceived characters (grapheme clusters).
[[nodiscard]] std::expected<void, RunwayValidationError> validatePromptText(std::string_view promptText);

// --- request bodies ---

struct RunwayImageToVideoPromptImage {
    std::string uri;
    std::optional<RunwayImagePosition> position;
    friend bool operator==(const RunwayImageToVideoPromptImage&, const RunwayImageToVideoPromptImage&) = default;
};

// An unknown position is an invalid value that names the text it found.
constexpr auto jsonFields(std::type_identity<RunwayImageToVideoPromptImage>) {
    using Record = RunwayImageToVideoPromptImage;
    using tamsel::platform::field;
    return std::tuple{field("uri", &Record::uri), field("position", &Record::position).readWith([](const auto& value) {
                          return tamsel::platform::readEnum<RunwayImagePosition>(value, [&](const std::string& text) {
                              return tamsel::platform::JsonError{
                                  tamsel::platform::JsonError::Kind::invalidValue, value.path(), {}, text};
                          });
                      })};
}

// One image URI (a bare JSON string) or a list of positioned images (a JSON array of objects).
class RunwayPromptImage {
public:
    static RunwayPromptImage string(std::string uri) { return RunwayPromptImage(std::move(uri)); }
    // The list unchanged, unless two entries share a position (two without one count as sharing).
    [[nodiscard]] static std::expected<RunwayPromptImage, RunwayValidationError> validatedArray(
        std::vector<RunwayImageToVideoPromptImage> images);

    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const std::vector<RunwayImageToVideoPromptImage>* asArray() const {
        return std::get_if<std::vector<RunwayImageToVideoPromptImage>>(&value_);
    }

    // A string, else an array of positioned images, else "Expected String or
    // [RunwayImageToVideoPromptImage]".
    [[nodiscard]] static std::expected<RunwayPromptImage, platform::JsonError> fromJson(
        const platform::JsonValue& value);

    friend bool operator==(const RunwayPromptImage&, const RunwayPromptImage&) = default;
    // A string, or an array of positioned images.
    friend const auto& jsonForm(const RunwayPromptImage& image) { return image.value_; }

private:
    using Value = std::variant<std::string, std::vector<RunwayImageToVideoPromptImage>>;
    explicit RunwayPromptImage(Value value) : value_(std::move(value)) {}

    Value value_;
};

// POST text_to_image.
struct RunwayTextToImageRequest {
    std::string promptText;
    RunwayTextToImageRatio ratio = RunwayTextToImageRatio::r1920x1080;
    std::string model;
    std::optional<std::uint32_t> seed;
    std::optional<std::vector<RunwayReferenceImage>> referenceImages;
    std::optional<RunwayContentModeration> contentModeration;

    // The prompt rule, then at most three reference images when there are any.
    [[nodiscard]] std::expected<void, RunwayValidationError> validate() const;
};

// POST image_to_video with Gen-4 Turbo.
template <class Ratio>
struct RunwayImageToVideoBody {
    RunwayPromptImage promptImage = RunwayPromptImage::string({});
    std::string model;
    Ratio ratio{};
    std::optional<std::uint32_t> seed;
    std::optional<std::string> promptText;
    std::optional<RunwayVideoDuration> duration;
    std::optional<RunwayContentModeration> contentModeration;
};
using RunwayGen4TurboRequest = RunwayImageToVideoBody<RunwayGen4TurboRatio>;

// POST image_to_video for a transition from a first to a last frame. Runway retired Gen-3a Turbo,
// which made them; of the models its API still takes for image_to_video, Veo 3.1 Fast takes a
// first and a last frame. It has no seed and no moderation setting, makes 4, 6 or 8 seconds, and
// adds sound unless told not to.
inline constexpr std::string_view kRunwayTransitionModel = "veo3.1_fast";

struct RunwayTransitionRequest {
    RunwayPromptImage promptImage = RunwayPromptImage::string({});
    std::string model = std::string(kRunwayTransitionModel);
    RunwayTransitionRatio ratio = RunwayTransitionRatio::r1280x720;
    std::optional<std::string> promptText;
    std::int64_t duration = 8;
    bool audio = false;
};

struct RunwayVideoReference {
    std::string type;
    std::string uri;
};

constexpr auto jsonFields(std::type_identity<RunwayVideoReference>) {
    using tamsel::platform::field;
    return std::tuple{field("type", &RunwayVideoReference::type), field("uri", &RunwayVideoReference::uri)};
}

// POST video_to_video; the prompt is required here.
struct RunwayVideoToVideoRequest {
    std::string model;
    std::string videoUri;
    std::string promptText;
    RunwayAlephRatio ratio = RunwayAlephRatio::r1280x720;
    std::optional<std::uint32_t> seed;
    std::optional<std::vector<RunwayVideoReference>> references;
    std::optional<RunwayContentModeration> contentModeration;
};

constexpr auto jsonFields(std::type_identity<RunwayTextToImageRequest>) {
    using Record = RunwayTextToImageRequest;
    using tamsel::platform::field;
    return std::tuple{field("promptText", &Record::promptText),
                      field("ratio", &Record::ratio),
                      field("model", &Record::model),
                      field("seed", &Record::seed),
                      field("referenceImages", &Record::referenceImages),
                      field("contentModeration", &Record::contentModeration)};
}

// The duration is written as its number of seconds.
template <class Ratio>
constexpr auto jsonFields(std::type_identity<RunwayImageToVideoBody<Ratio>>) {
    using Record = RunwayImageToVideoBody<Ratio>;
    using tamsel::platform::field;
    return std::tuple{field("promptImage", &Record::promptImage),
                      field("model", &Record::model),
                      field("ratio", &Record::ratio),
                      field("seed", &Record::seed),
                      field("promptText", &Record::promptText),
                      field("duration", &Record::duration),
                      field("contentModeration", &Record::contentModeration)};
}

constexpr auto jsonFields(std::type_identity<RunwayTransitionRequest>) {
    using Record = RunwayTransitionRequest;
    using tamsel::platform::field;
    return std::tuple{field("promptImage", &Record::promptImage),
                      field("model", &Record::model),
                      field("ratio", &Record::ratio),
                      field("promptText", &Record::promptText),
                      field("duration", &Record::duration),
                      field("audio", &Record::audio)};
}

constexpr auto jsonFields(std::type_identity<RunwayVideoToVideoRequest>) {
    using Record = RunwayVideoToVideoRequest;
    using tamsel::platform::field;
    return std::tuple{field("model", &Record::model),
                      field("videoUri", &Record::videoUri),
                      field("promptText", &Record::promptText),
                      field("ratio", &Record::ratio),
                      field("seed", &Record::seed),
                      field("references", &Record::references),
                      field("contentModeration", &Record::contentModeration)};
}

}  // namespace tamsel::clients
