/*
 * Stores a failure as one case struct inside a variant. Code that fails can return a case
 * directly, since each converts to PipelineError, while an HTTPError must be converted explicitly.
 * Readers ask for a case with as<>(), visit value(), or take the finished text from message().
 * Only StepFailed refers to another PipelineError, which lets errors form a chain from the outer
 * step to the root cause.
 */
#pragma once

// The error of the pipeline, its steps, the adapters and input validation: one value per kind of
// failure, each with the text the user sees. Failures of the HTTP layer become one of these through
// one fixed mapping (PipelineError(const HTTPError&)).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "tolms/core/http_error.hpp"
#include "tolms/core/media.hpp"

namespace tolms {

// To add a case, define its struct with an equality operator, list it in Value and give it a
// lambda in message(). The variant's comparison needs equality on each case, which is why even the
// empty structs declare it.
class PipelineError {
public:
    // Both fields are strings, so swapping them compiles and only shows in the text: the expected
    // format comes first.
    struct InvalidInputFormat {
        std::string expected;
        std::string received;
        friend bool operator==(const InvalidInputFormat&, const InvalidInputFormat&) = default;
    };
    // The limit comes before the actual size. Both have the same type, so a brace list in the
    // wrong order compiles and reports the numbers reversed.
    struct InputTooLarge {
        std::int64_t maxBytes = 0;
        std::int64_t actual = 0;
        friend bool operator==(const InputTooLarge&, const InputTooLarge&) = default;
    };
    // Seconds.
    struct InputTooLong {
        double maxDuration = 0;
        double actual = 0;
        friend bool operator==(const InputTooLong&, const InputTooLong&) = default;
    };
    // An absent bound is printed as "none". DimensionOutOfRange{"width", 64, std::nullopt, 32}
    // reads "Dimension width out of range: 32 (min: 64, max: none)".
    struct DimensionOutOfRange {
        std::string dimension;
        std::optional<std::int64_t> min;
        std::optional<std::int64_t> max;
        std::int64_t actual = 0;
        friend bool operator==(const DimensionOutOfRange&, const DimensionOutOfRange&) = default;
    };
    // Expected comes first here and in the message; the two share a type, so the compiler does not
    // catch a swap.
    struct InvalidAspectRatio {
        AspectRatio expected;
        AspectRatio actual;
        friend bool operator==(const InvalidAspectRatio&, const InvalidAspectRatio&) = default;
    };
    struct MissingRequiredInput {
        std::string description;
        friend bool operator==(const MissingRequiredInput&, const MissingRequiredInput&) = default;
    };
    struct TooManyInputs {
        std::int64_t max = 0;
        std::int64_t actual = 0;
        friend bool operator==(const TooManyInputs&, const TooManyInputs&) = default;
    };
    // The limit is the first field, though the message prints the estimate first.
    struct TokenLimitExceeded {
        std::int64_t maxTokens = 0;
        std::int64_t estimated = 0;
        friend bool operator==(const TokenLimitExceeded&, const TokenLimitExceeded&) = default;
    };
    // A status of 0 comes from an HTTP error that had no status code, or from an invalid response.
    struct ServerError {
        std::int64_t statusCode = 0;
        // Absent when the response body was not UTF-8; the message then shows the status alone.
        std::optional<std::string> message;
        friend bool operator==(const ServerError&, const ServerError&) = default;
    };
    // Seconds.
    struct RateLimited {
        // Absent when no wait is known; the message then names none.
        std::optional<double> retryAfter;
        friend bool operator==(const RateLimited&, const RateLimited&) = default;
    };
    // From the HTTP mapping, url holds the error's reason text.
    struct InvalidURL {
        std::string url;
        friend bool operator==(const InvalidURL&, const InvalidURL&) = default;
    };
    struct TaskFailed {
        std::string reason;
        friend bool operator==(const TaskFailed&, const TaskFailed&) = default;
    };
    // Seconds.
    struct TaskTimeout {
        double seconds = 0;
        friend bool operator==(const TaskTimeout&, const TaskTimeout&) = default;
    };
    // Not produced by the HTTP mapping, which has no kind for it; the same holds for TaskTimeout.
    struct TaskNotFound {
        std::string taskId;
        friend bool operator==(const TaskNotFound&, const TaskNotFound&) = default;
    };
    struct OutputDecodingFailed {
        std::string reason;
        friend bool operator==(const OutputDecodingFailed&, const OutputDecodingFailed&) = default;
    };
    struct OutputEncodingFailed {
        std::string reason;
        friend bool operator==(const OutputEncodingFailed&, const OutputEncodingFailed&) = default;
    };
    // `error` is the text of the decoded error body.
    struct DecodedServerError {
        std::int64_t statusCode = 0;
        std::string error;
        friend bool operator==(const DecodedServerError&, const DecodedServerError&) = default;
    };
    // A failure mapped from the HTTP layer has "unknown" as its url.
    struct DownloadFailed {
        // Without its query and fragment (URL::displayString), which may carry a signature.
        std::string url;
        std::string reason;
        friend bool operator==(const DownloadFailed&, const DownloadFailed&) = default;
    };
    struct UploadFailed {
        std::string reason;
        friend bool operator==(const UploadFailed&, const UploadFailed&) = default;
    };
    struct FileWriteFailed {
        std::string path;
        std::string reason;
        friend bool operator==(const FileWriteFailed&, const FileWriteFailed&) = default;
    };
    struct ProviderNotSupported {
        std::string provider;
        friend bool operator==(const ProviderNotSupported&, const ProviderNotSupported&) = default;
    };
    struct ModelNotSupported {
        std::string model;
        friend bool operator==(const ModelNotSupported&, const ModelNotSupported&) = default;
    };
    struct OperationNotSupported {
        std::string operation;
        friend bool operator==(const OperationNotSupported&, const OperationNotSupported&) = default;
    };
    // Without a reason the message is just "Content filtered".
    struct ContentFiltered {
        std::optional<std::string> reason;
        friend bool operator==(const ContentFiltered&, const ContentFiltered&) = default;
    };
    // A step's failure as the runner reports it. The underlying error is immutable and shared by
    // copies.
    struct StepFailed {
        std::string step;
        // A pointer, because PipelineError is still incomplete here and cannot contain itself by
        // value. Null is accepted by both equality and message(), so other readers should test it
        // before following it.
        std::shared_ptr<const PipelineError> underlying;
        // Not defaulted like the others: a defaulted one would compare the pointers and call equal
        // errors different. It is defined in the .cpp, where PipelineError is complete.
        friend bool operator==(const StepFailed& a, const StepFailed& b);
    };
    struct PipelineAborted {
        std::string reason;
        friend bool operator==(const PipelineAborted&, const PipelineAborted&) = default;
    };
    // A case without fields: any two of them are equal, and the type alone carries the meaning.
    struct NetworkUnavailable {
        friend bool operator==(const NetworkUnavailable&, const NetworkUnavailable&) = default;
    };
    // The HTTP layer's timeout, with no duration; a task that ran out of time is TaskTimeout,
    // which carries its seconds.
    struct RequestTimeout {
        friend bool operator==(const RequestTimeout&, const RequestTimeout&) = default;
    };
    // From the HTTP mapping, only for status 401 or 403; other statuses become a ServerError.
    struct AuthenticationFailed {
        friend bool operator==(const AuthenticationFailed&, const AuthenticationFailed&) = default;
    };
    // From the HTTP mapping, only when the body of a server error gives Google's reason for a
    // refused key.
    struct InvalidAPIKey {
        friend bool operator==(const InvalidAPIKey&, const InvalidAPIKey&) = default;
    };
    struct TaskCancelled {
        friend bool operator==(const TaskCancelled&, const TaskCancelled&) = default;
    };
    struct Base64DecodingFailed {
        friend bool operator==(const Base64DecodingFailed&, const Base64DecodingFailed&) = default;
    };
    // A clip length (seconds) outside what the model makes; an absent bound does not limit.
    struct DurationOutOfRange {
        std::optional<double> min;
        std::optional<double> max;
        // Compared with the bounds by whoever creates the error; nothing here checks that it lies
        // outside them.
        double actual = 0;
        friend bool operator==(const DurationOutOfRange&, const DurationOutOfRange&) = default;
    };

    using Value = std::variant<InvalidInputFormat, InputTooLarge, InputTooLong, DimensionOutOfRange, InvalidAspectRatio,
                               MissingRequiredInput, TooManyInputs, TokenLimitExceeded, ServerError, RateLimited,
                               InvalidURL, TaskFailed, TaskTimeout, TaskNotFound, OutputDecodingFailed,
                               OutputEncodingFailed, DecodedServerError, DownloadFailed, UploadFailed, FileWriteFailed,
                               ProviderNotSupported, ModelNotSupported, OperationNotSupported, ContentFiltered,
                               StepFailed, PipelineAborted, NetworkUnavailable, RequestTimeout, AuthenticationFailed,
                               InvalidAPIKey, TaskCancelled, Base64DecodingFailed, DurationOutOfRange>;

    // Deliberately implicit, so a function returning PipelineError can write "return
    // TaskFailed{reason};". The first condition admits only what Value can be built from, and the
    // second keeps PipelineError itself out, leaving copies and moves to the ordinary
    // constructors.
    template <class Case>
    requires std::is_constructible_v<Value, Case> &&
        (!std::is_same_v<std::remove_cvref_t<Case>, PipelineError>)PipelineError(Case value)
        : value_(std::move(value)) {}  // NOLINT: each case converts

    // The one mapping of the HTTP layer's failures (see the table in the .cpp).
    explicit PipelineError(const HTTPError& error);

    // Builds the shared pointer for the caller, so the result's underlying error is never null.
    static PipelineError stepFailed(std::string step, PipelineError underlying);

    // The reference, like the pointer from as<>(), points into this object and must not outlive it
    // or be kept across an assignment to it.
    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const {
        // Null when another case is held, so the result can be tested directly in an if. Asking
        // for a type that is not in Value does not compile.
        return std::get_if<Case>(&value_);
    }

    // The user-facing text: integers in plain decimal, seconds in the shortest form that reads
    // back ("30.0", "2.5", "1e-05"), texts inserted as they are.
    std::string message() const;

    // Errors holding different cases are unequal; for the same case its own equality decides,
    // which for StepFailed follows the chain.
    friend bool operator==(const PipelineError&, const PipelineError&) = default;

private:
    // There is no default constructor, so an error is always created from a case or from an
    // HTTPError.
    Value value_;
};

}  // namespace tolms
