/*
 * Fixes the text of pipeline errors and the translation of HTTP errors into them. Two tables feed
 * two parameterised suites: a row reaches the test body through GetParam(), and its name becomes
 * part of the test name. The first suite checks message() alone; the second converts an HTTPError,
 * then compares both the resulting error and its message. A last test covers the one error here
 * that holds another error, making sure the inner one outlives the object it was copied from.
 */
#include "tolms/core/pipeline_error.hpp"

#include <gtest/gtest.h>

using namespace tolms;
using E = PipelineError;

// One row of the message table.
struct ErrorText {
    // Used as the test name suffix, so it must be unique within the table and limited to letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    PipelineError error;
    std::string text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ErrorText. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ErrorText& c, std::ostream* out) {
    *out << c.name;
}

class PipelineErrorTextTest : public ::testing::TestWithParam<ErrorText> {};

// Compares the whole string, so punctuation and number formatting are part of what is fixed.
TEST_P(PipelineErrorTextTest, MessageIsTheUserFacingText) {
    EXPECT_EQ(GetParam().error.message(), GetParam().text);
}

// InputTooLong takes the maximum first and the actual length second, while the text names them the
// other way round: {10, 12.5} reads "12.5s exceeds maximum of 10.0s". Whole seconds keep one
// decimal, and 0.00001 prints as 1e-05. An absent limit prints "none". An absent server message
// drops the colon and puts the status after it, giving "Server error: 503", but an empty message
// keeps the longer form with nothing after the colon. Nested step failures unfold from the outside
// in, ending with the innermost cause.
INSTANTIATE_TEST_SUITE_P(
    AllCases, PipelineErrorTextTest,
    ::testing::Values(
        ErrorText{"inputTooLong", E::InputTooLong{10, 12.5}, "Input too long: 12.5s exceeds maximum of 10.0s"},
        ErrorText{"dimensionNoMin", E::DimensionOutOfRange{"width", std::nullopt, 4096, 5000},
                  "Dimension width out of range: 5000 (min: none, max: 4096)"},
        ErrorText{"dimensionBoth", E::DimensionOutOfRange{"height", 64, std::nullopt, -3},
                  "Dimension height out of range: -3 (min: 64, max: none)"},
        ErrorText{
            "aspectRatio", E::InvalidAspectRatio{AspectRatio(16, 9), AspectRatio::unreduced(32, 18)},
            "Invalid aspect ratio: expected AspectRatio(width: 16, height: 9), got AspectRatio(width: 32, height: 18)"},
        ErrorText{"serverErrorBare", E::ServerError{503, std::nullopt}, "Server error: 503"},
        ErrorText{"serverErrorMessage", E::ServerError{503, "Busy"}, "Server error (503): Busy"},
        ErrorText{"serverErrorEmpty", E::ServerError{500, ""}, "Server error (500): "},
        ErrorText{"rateLimitedBare", E::RateLimited{}, "Rate limited"},
        ErrorText{"rateLimitedSeconds", E::RateLimited{30}, "Rate limited. Retry after 30.0s"},
        ErrorText{"rateLimitedTiny", E::RateLimited{0.00001}, "Rate limited. Retry after 1e-05s"},
        ErrorText{"invalidURL", E::InvalidURL{"ht tp://x"}, "Invalid URL: ht tp://x"},
        ErrorText{"taskFailed", E::TaskFailed{"boom"}, "Task failed: boom"},
        ErrorText{"taskTimeout", E::TaskTimeout{300}, "Task timeout after 300.0s"},
        ErrorText{"taskNotFound", E::TaskNotFound{"t1"}, "Task not found: t1"},
        ErrorText{"decodedServerError", E::DecodedServerError{400, "ErrorBody(message: bad)"},
                  "Server error (400): ErrorBody(message: bad)"},
        ErrorText{"downloadFailed", E::DownloadFailed{"unknown", "gone"}, "Download failed from unknown: gone"},
        ErrorText{"uploadFailed", E::UploadFailed{"no slot"}, "Upload failed: no slot"},
        ErrorText{"fileWriteFailed", E::FileWriteFailed{"/a/b.png", "No such file or directory"},
                  "File write failed at /a/b.png: No such file or directory"},
        ErrorText{"contentFilteredBare", E::ContentFiltered{}, "Content filtered"},
        ErrorText{"contentFilteredReason", E::ContentFiltered{"unsafe"}, "Content filtered: unsafe"},
        ErrorText{"stepFailed", E::stepFailed("Generate", E::TaskTimeout{300}),
                  "Step 'Generate' failed: Task timeout after 300.0s"},
        ErrorText{"stepFailedNested", E::stepFailed("A", E::stepFailed("B", E::TaskCancelled{})),
                  "Step 'A' failed: Step 'B' failed: Task cancelled"},
        ErrorText{"pipelineAborted", E::PipelineAborted{"stop"}, "Pipeline aborted: stop"},
        ErrorText{"networkUnavailable", E::NetworkUnavailable{}, "Network unavailable"},
        ErrorText{"requestTimeout", E::RequestTimeout{}, "Request timeout"},
        ErrorText{"authenticationFailed", E::AuthenticationFailed{}, "Authentication failed"},
        ErrorText{"invalidAPIKey", E::InvalidAPIKey{}, "Invalid API key"},
        ErrorText{"taskCancelled", E::TaskCancelled{}, "Task cancelled"},
        ErrorText{"base64DecodingFailed", E::Base64DecodingFailed{}, "Base64 decoding failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the translation table: the HTTP error going in, the pipeline error expected out, and
// its message.
struct HttpMapping {
    const char* name;
    HTTPError from;
    PipelineError to;
    std::string text;
};
// Needed as its own overload, since the one for ErrorText does not accept this type.
void PrintTo(const HttpMapping& c, std::ostream* out) {
    *out << c.name;
}

class PipelineErrorFromHttpTest : public ::testing::TestWithParam<HttpMapping> {};

// Comparing the message alone would not be enough: a ServerError and a DecodedServerError with the
// same status and text read the same, so the case is compared as well.
TEST_P(PipelineErrorFromHttpTest, MapsEveryCase) {
    // The translation takes place in this constructor from HTTPError.
    const PipelineError mapped(GetParam().from);
    EXPECT_EQ(mapped, GetParam().to);
    EXPECT_EQ(mapped.message(), GetParam().text);
}

// Statuses 401 and 403 become AuthenticationFailed, while 407 stays a ServerError that keeps its
// number. A body that is not valid UTF-8 is dropped, leaving the bare status, whereas an empty
// body stays an empty message. InvalidAPIKey requires the reason API_KEY_INVALID inside
// error.details; another reason there, or the same reason at the top level, leaves a ServerError
// with the body as its message. An invalid response carries no status and gets 0, and a failed
// download has no address to pass on, so "unknown" fills its place.
INSTANTIATE_TEST_SUITE_P(
    AllCases, PipelineErrorFromHttpTest,
    ::testing::Values(
        HttpMapping{"invalidURL", HTTPError::invalidURL("x y"), E::InvalidURL{"x y"}, "Invalid URL: x y"},
        HttpMapping{"auth401", HTTPError::authenticationFailed(401), E::AuthenticationFailed{},
                    "Authentication failed"},
        HttpMapping{"auth403", HTTPError::authenticationFailed(403), E::AuthenticationFailed{},
                    "Authentication failed"},
        HttpMapping{"auth407", HTTPError::authenticationFailed(407), E::ServerError{407, "Authentication failed"},
                    "Server error (407): Authentication failed"},
        HttpMapping{"rateLimited", HTTPError::rateLimited(30, 429), E::RateLimited{30},
                    "Rate limited. Retry after 30.0s"},
        HttpMapping{"serverErrorUtf8", HTTPError::serverError(502, "Bad gateway"), E::ServerError{502, "Bad gateway"},
                    "Server error (502): Bad gateway"},
        HttpMapping{"serverErrorEmpty", HTTPError::serverError(500, ""), E::ServerError{500, ""},
                    "Server error (500): "},
        HttpMapping{"serverErrorNotUtf8", HTTPError::serverError(500, std::string("\xff\xfe", 2)),
                    E::ServerError{500, std::nullopt}, "Server error: 500"},
        HttpMapping{"googleUnknownKey",
                    HTTPError::serverError(400, R"({"error":{"code":400,"message":"API key not valid.",)"
                                                R"("status":"INVALID_ARGUMENT","details":[{"@type":)"
                                                R"("type.googleapis.com/google.rpc.ErrorInfo","reason":)"
                                                R"("API_KEY_INVALID","domain":"googleapis.com"}]}})"),
                    E::InvalidAPIKey{}, "Invalid API key"},
        HttpMapping{"googleOtherReason",
                    HTTPError::serverError(400, R"({"error":{"details":[{"reason":"API_KEY_SERVICE_BLOCKED"}]}})"),
                    E::ServerError{400, R"({"error":{"details":[{"reason":"API_KEY_SERVICE_BLOCKED"}]}})"},
                    R"(Server error (400): {"error":{"details":[{"reason":"API_KEY_SERVICE_BLOCKED"}]}})"},
        HttpMapping{"reasonOutsideTheDetails", HTTPError::serverError(400, R"({"reason":"API_KEY_INVALID"})"),
                    E::ServerError{400, R"({"reason":"API_KEY_INVALID"})"},
                    R"(Server error (400): {"reason":"API_KEY_INVALID"})"},
        HttpMapping{"serverResponseError", HTTPError::serverResponseError(200, {}, "ErrorBody(code: 7)"),
                    E::DecodedServerError{200, "ErrorBody(code: 7)"}, "Server error (200): ErrorBody(code: 7)"},
        HttpMapping{"encodingFailed", HTTPError::encodingFailed("r"), E::OutputEncodingFailed{"r"},
                    "Output encoding failed: r"},
        HttpMapping{"decodingFailed", HTTPError::decodingFailed("r"), E::OutputDecodingFailed{"r"},
                    "Output decoding failed: r"},
        HttpMapping{"downloadFailed", HTTPError::downloadFailed("disk full"), E::DownloadFailed{"unknown", "disk full"},
                    "Download failed from unknown: disk full"},
        HttpMapping{"taskFailed", HTTPError::taskFailed("r"), E::TaskFailed{"r"}, "Task failed: r"},
        HttpMapping{"networkUnavailable", HTTPError::networkUnavailable(), E::NetworkUnavailable{},
                    "Network unavailable"},
        HttpMapping{"requestTimeout", HTTPError::requestTimeout(), E::RequestTimeout{}, "Request timeout"},
        HttpMapping{"invalidResponse", HTTPError::invalidResponse(), E::ServerError{0, "Invalid response"},
                    "Server error (0): Invalid response"},
        HttpMapping{"taskCancelled", HTTPError::taskCancelled(), E::TaskCancelled{}, "Task cancelled"}),
    [](const auto& info) { return std::string(info.param.name); });

// The inner error has to belong to the copy. The block ends the life of the original before the
// copy is read, so a copy that merely pointed into the original would dangle.
TEST(PipelineErrorTest, StepFailedKeepsItsUnderlyingErrorAcrossCopies) {
    PipelineError copy = E::TaskCancelled{};
    {
        const PipelineError original = E::stepFailed("LoadInput", E::DownloadFailed{"https://x", "HTTP 404"});
        // Assigns over an error of another case, so the old TaskCancelled has to give way to the
        // whole StepFailed.
        copy = original;
    }
    const auto* failed = copy.as<E::StepFailed>();
    // as() gives null when the error holds another case. The ASSERT ends the test then, before the
    // pointer is used below.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->step, "LoadInput");
    // Compares the inner errors themselves through the dereference, not the handles that hold
    // them.
    EXPECT_EQ(*failed->underlying, PipelineError(E::DownloadFailed{"https://x", "HTTP 404"}));
}
