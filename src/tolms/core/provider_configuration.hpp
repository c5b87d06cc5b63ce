#pragma once

// The values every provider adapter is built from and every generation run is steered by, and the
// small records adapters hand back: provider identities, adapter configuration with key
// resolution, generation options with their shared default, provider responses, task states and
// model-list entries.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/any_sendable.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms {

class ProviderType {
public:
    enum Value : std::uint8_t { gemini, vertex, wavespeed, openai, runway, freepik };

    constexpr ProviderType(Value value) : value_(value) {}  // NOLINT: reads like an enum case
    constexpr operator Value() const { return value_; }     // NOLINT: switch and comparisons

    friend constexpr auto enumCases(Value) {
        return std::array{
            std::pair{gemini, std::string_view("gemini")},       std::pair{vertex, std::string_view("vertex")},
            std::pair{wavespeed, std::string_view("wavespeed")}, std::pair{openai, std::string_view("openai")},
            std::pair{runway, std::string_view("runway")},       std::pair{freepik, std::string_view("freepik")}};
    }

    static const std::array<ProviderType, 6>& allCases();

    // Written as its raw value; an unknown text fails with an error that names the type.
    [[nodiscard]] static std::expected<ProviderType, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

private:
    Value value_;
};

// How one adapter is configured. Every caller gives every field.
struct ProviderConfiguration {
    std::optional<std::string> apiKey;
    // Asked anew at every resolution, possibly from several threads at once.
    std::function<std::optional<std::string>()> apiKeyProvider;
    // Replaces the adapter's built-in API base when present.
    std::optional<URL> baseURL;
    // Seconds: the overall limit for a polled provider task when the run's options give none.
    double defaultTimeout = 300.0;
    // Carried along; nothing reads it.
    std::int64_t defaultMaxRetries = 3;

    // The key source's answer when it gives one (an empty text counts), else `apiKey`.
    std::optional<std::string> resolvedAPIKey() const;
};

// The options of one generation run. A value-initialised record equals the shared default.
struct GenerationOptions {
    std::optional<std::filesystem::path> outputDirectory;
    std::optional<ImageFormat> preferredImageFormat;
    std::optional<VideoFormat> preferredVideoFormat;
    std::optional<AudioFormat> preferredAudioFormat;
    // Seconds; absent: the adapter configuration's defaultTimeout applies.
    std::optional<double> timeout;
    std::int64_t maxRetries = 3;
    // Seconds between two status requests; 0 or less: the adapter's own interval.
    double pollingInterval = 2.0;
    // The model's own parameter record, read back with parameters<T>().
    std::optional<AnySendable> modelParameters;
    std::string outputFilePrefix = "output";

    // One shared instance, built on first use.
    static const GenerationOptions& defaultOptions();

    // The parameter record when it is a T; nothing when absent or of another type.
    template <class T>
    std::optional<T> parameters() const {
        return modelParameters ? modelParameters->as<T>() : std::nullopt;
    }
};

struct TaskCompletedResponse;

// What one provider call produced: the bytes themselves, base64 text, or a URL to download.
struct ProviderResponse {
    struct Immediate {
        Bytes data;
        friend bool operator==(const Immediate&, const Immediate&) = default;
    };
    struct Base64 {
        std::string text;
        friend bool operator==(const Base64&, const Base64&) = default;
    };
    struct Url {
        URL url;
        friend bool operator==(const Url&, const Url&) = default;
    };

    std::variant<Immediate, Base64, Url> value;

    static ProviderResponse immediate(Bytes data) { return {Immediate{std::move(data)}}; }
    static ProviderResponse base64(std::string text) { return {Base64{std::move(text)}}; }
    static ProviderResponse url(URL url) { return {Url{std::move(url)}}; }

    friend bool operator==(const ProviderResponse&, const ProviderResponse&) = default;
};

struct TaskCompletedResponse {
    std::vector<ProviderResponse> outputs;
    friend bool operator==(const TaskCompletedResponse&, const TaskCompletedResponse&) = default;
};

// The state of a long-running provider task.
struct TaskStatus {
    struct Processing {
        std::optional<double> progress;  // a NaN progress equals nothing
        friend bool operator==(const Processing&, const Processing&) = default;
    };
    struct Completed {
        TaskCompletedResponse response;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        std::string reason;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };

    std::variant<Processing, Completed, Failed, Pending, Cancelled> value;

    static TaskStatus processing(std::optional<double> progress = std::nullopt) { return {Processing{progress}}; }
    static TaskStatus completed(TaskCompletedResponse response) { return {Completed{std::move(response)}}; }
    static TaskStatus failed(std::string reason) { return {Failed{std::move(reason)}}; }
    static TaskStatus pending() { return {Pending{}}; }
    static TaskStatus cancelled() { return {Cancelled{}}; }

    // True for completed, failed and cancelled.
    bool isTerminal() const;

    friend bool operator==(const TaskStatus&, const TaskStatus&) = default;
};

// One model as a provider lists it.
struct ModelInfo {
    std::string name;
    std::string displayName;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::int64_t> inputTokenLimit;
    std::optional<std::int64_t> outputTokenLimit;
    std::vector<std::string> supportedMethods;

    // The name without one leading "models/" (case-sensitive).
    std::string id() const;

    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// Members in declaration order; absent optionals are left out. "name", "displayName" and
// "supportedMethods" are required.
constexpr auto jsonFields(std::type_identity<ModelInfo>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &ModelInfo::name),
                      field("displayName", &ModelInfo::displayName),
                      field("description", &ModelInfo::description),
                      field("version", &ModelInfo::version),
                      field("inputTokenLimit", &ModelInfo::inputTokenLimit),
                      field("outputTokenLimit", &ModelInfo::outputTokenLimit),
                      field("supportedMethods", &ModelInfo::supportedMethods)};
}

}  // namespace tolms

template <>
struct std::hash<tolms::ProviderType> : tolms::detail::RawValueHash<tolms::ProviderType> {};
