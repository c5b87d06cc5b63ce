/*
 * Describes JSON bodies as plain structs, each paired with a constexpr jsonFields overload that
 * ties a wire key to a member pointer. A caller fills a struct, and the JSON layer walks the tuple
 * to write it; ratio members go out as the text enumCases gives them, and an image size as a
 * nested object. The structs hold values only and check nothing, so ranges and accepted strings
 * are up to whoever fills them. A member added to a struct reaches the wire only once it is also
 * listed in that struct's jsonFields.
 */
#pragma once

// The request bodies of Freepik's image models (the Flux models and Seedream) and the aspect
// ratio names they take. Each body is a JSON object that always holds "prompt" and holds every
// other member only when it has a value, in the order Freepik's reference lists them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"

#include "tolms/core/media.hpp"

namespace tolms {

// freepikAspectRatio() yields six of these names. The 3:2, 2:3, 2:1, 1:2 and 4:5 ones get into a
// request only when a caller sets them directly.
enum class FreepikAspectRatio {
    square1x1,
    classic4x3,
    traditional3x4,
    widescreen16x9,
    socialStory9x16,
    standard3x2,
    portrait2x3,
    horizontal2x1,
    vertical1x2,
    socialPost4x5,
    cinematic21x9,
};

// Pairs each enumerator with its wire text. The parameter only selects the overload by type; its
// value is not used. A new enumerator needs a row here too, since the compiler does not notice a
// missing one.
constexpr auto enumCases(FreepikAspectRatio) {
    using R = FreepikAspectRatio;
    // The array's element type and length are deduced from the rows, so every row must have the
    // same pair type; a bare literal among the string_view rows would not compile.
    return std::array{
        std::pair{R::square1x1, std::string_view("square_1_1")},
        std::pair{R::classic4x3, std::string_view("classic_4_3")},
        std::pair{R::traditional3x4, std::string_view("traditional_3_4")},
        std::pair{R::widescreen16x9, std::string_view("widescreen_16_9")},
        std::pair{R::socialStory9x16, std::string_view("social_story_9_16")},
        std::pair{R::standard3x2, std::string_view("standard_3_2")},
        std::pair{R::portrait2x3, std::string_view("portrait_2_3")},
        std::pair{R::horizontal2x1, std::string_view("horizontal_2_1")},
        std::pair{R::vertical1x2, std::string_view("vertical_1_2")},
        std::pair{R::socialPost4x5, std::string_view("social_post_4_5")},
        std::pair{R::cinematic21x9, std::string_view("cinematic_21_9")},
    };
}

// The Freepik name of a ratio, compared in lowest terms: 1:1, 4:3, 3:4, 16:9, 9:16 and 21:9 by
// their own names; any other ratio by its orientation (wider than high: widescreen 16:9, higher
// than wide: social story 9:16, equal sides, 0:0 included: square).
FreepikAspectRatio freepikAspectRatio(const AspectRatio& ratio);

// Both sides are plain integers, so a size that is present carries both, a side left unset going
// out as 0. To send no size, leave the optional that holds it empty.
struct FreepikImageSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const FreepikImageSize&, const FreepikImageSize&) = default;
};

// The type_identity tag lets the overload be picked without building a value, and
// argument-dependent lookup finds it because the tagged type lives in this namespace. Keep each
// overload in the namespace of its struct.
constexpr auto jsonFields(std::type_identity<FreepikImageSize>) {
    using tamsel::platform::field;
    return std::tuple{field("width", &FreepikImageSize::width), field("height", &FreepikImageSize::height)};
}

// Width and height are separate top-level members here, not a nested size, and either can be set
// alone. Prompt "a cat" with width 1024 and height 768 gives {"prompt":"a
// cat","width":1024,"height":768}.
struct FreepikFlux2ProRequest {
    std::string prompt;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> seed;
    // Three states: empty leaves the key out, while false is sent as an explicit false.
    std::optional<bool> promptUpsampling;
    // Base64 of the image bytes, without a "data:" prefix.
    std::optional<std::string> inputImage;

    friend bool operator==(const FreepikFlux2ProRequest&, const FreepikFlux2ProRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikFlux2ProRequest>) {
    using tamsel::platform::field;
    // The tuple's order is the order of the JSON members; the struct's own order does not matter
    // to the wire.
    return std::tuple{field("prompt", &FreepikFlux2ProRequest::prompt),
                      field("width", &FreepikFlux2ProRequest::width),
                      field("height", &FreepikFlux2ProRequest::height),
                      field("seed", &FreepikFlux2ProRequest::seed),
                      field("prompt_upsampling", &FreepikFlux2ProRequest::promptUpsampling),
                      field("input_image", &FreepikFlux2ProRequest::inputImage)};
}

// The size goes out as one nested object, such as "image_size":{"width":1024,"height":768}. The
// struct declares guidanceScale before seed while the JSON has seed first, so positional
// initializers must follow the struct.
struct FreepikFlux2TurboRequest {
    std::string prompt;
    std::optional<double> guidanceScale;
    std::optional<std::int64_t> seed;
    std::optional<FreepikImageSize> imageSize;
    std::optional<bool> enableSafetyChecker;
    std::optional<std::string> outputFormat;

    // Compares member by member, an empty optional differing from one that holds a value. A NaN
    // guidanceScale makes a request unequal even to its own copy.
    friend bool operator==(const FreepikFlux2TurboRequest&, const FreepikFlux2TurboRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikFlux2TurboRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikFlux2TurboRequest::prompt),
                      field("seed", &FreepikFlux2TurboRequest::seed),
                      field("guidance_scale", &FreepikFlux2TurboRequest::guidanceScale),
                      field("image_size", &FreepikFlux2TurboRequest::imageSize),
                      field("enable_safety_checker", &FreepikFlux2TurboRequest::enableSafetyChecker),
                      field("output_format", &FreepikFlux2TurboRequest::outputFormat)};
}

// Takes its shape as a ratio name plus a resolution text instead of pixel sizes.
struct FreepikFlux2KleinRequest {
    std::string prompt;
    // Written as its enumCases text: widescreen16x9 becomes "widescreen_16_9".
    std::optional<FreepikAspectRatio> aspectRatio;
    std::optional<std::string> resolution;
    std::optional<std::int64_t> seed;
    std::optional<std::string> inputImage;
    std::optional<std::int64_t> safetyTolerance;
    std::optional<std::string> outputFormat;

    friend bool operator==(const FreepikFlux2KleinRequest&, const FreepikFlux2KleinRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikFlux2KleinRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikFlux2KleinRequest::prompt),
                      field("seed", &FreepikFlux2KleinRequest::seed),
                      field("resolution", &FreepikFlux2KleinRequest::resolution),
                      field("aspect_ratio", &FreepikFlux2KleinRequest::aspectRatio),
                      field("input_image", &FreepikFlux2KleinRequest::inputImage),
                      field("safety_tolerance", &FreepikFlux2KleinRequest::safetyTolerance),
                      field("output_format", &FreepikFlux2KleinRequest::outputFormat)};
}

// The key for guidance is "guidance" here but "guidance_scale" in the Flux 2 Turbo body, so the
// field lists are not interchangeable.
struct FreepikFluxKontextProRequest {
    std::string prompt;
    std::optional<std::string> inputImage;
    std::optional<bool> promptUpsampling;
    std::optional<std::int64_t> seed;
    std::optional<double> guidance;
    std::optional<std::int64_t> steps;
    std::optional<FreepikAspectRatio> aspectRatio;
    std::optional<std::int64_t> safetyTolerance;
    std::optional<std::string> outputFormat;

    friend bool operator==(const FreepikFluxKontextProRequest&, const FreepikFluxKontextProRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikFluxKontextProRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikFluxKontextProRequest::prompt),
                      field("seed", &FreepikFluxKontextProRequest::seed),
                      field("guidance", &FreepikFluxKontextProRequest::guidance),
                      field("steps", &FreepikFluxKontextProRequest::steps),
                      field("input_image", &FreepikFluxKontextProRequest::inputImage),
                      field("prompt_upsampling", &FreepikFluxKontextProRequest::promptUpsampling),
                      field("aspect_ratio", &FreepikFluxKontextProRequest::aspectRatio),
                      field("safety_tolerance", &FreepikFluxKontextProRequest::safetyTolerance),
                      field("output_format", &FreepikFluxKontextProRequest::outputFormat)};
}

// Has no member for an input image or an output format, so a caller holding either has nowhere to
// put it in this body.
struct FreepikSeedreamRequest {
    std::string prompt;
    std::optional<FreepikAspectRatio> aspectRatio;
    std::optional<std::int64_t> seed;
    std::optional<bool> enableSafetyChecker;

    friend bool operator==(const FreepikSeedreamRequest&, const FreepikSeedreamRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikSeedreamRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikSeedreamRequest::prompt), field("seed", &FreepikSeedreamRequest::seed),
                      field("aspect_ratio", &FreepikSeedreamRequest::aspectRatio),
                      field("enable_safety_checker", &FreepikSeedreamRequest::enableSafetyChecker)};
}

// A Double that JSON cannot carry (NaN, an infinity) is stored as it is: the JSON writer refuses
// it, so the request fails to encode instead of sending null.

}  // namespace tolms
