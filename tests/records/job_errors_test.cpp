/*
 * Pins the exact message texts of LLMError and APIError and the JSON form of LLMInteraction. The
 * error tests are tables that build each error through its factory function and compare the
 * message, and for LLMError also whether an interaction stays attached. The JSON tests start from
 * one minimal sample, encode it, decode it again, then damage the text to see which member the
 * error names.
 */
#include "records/job_errors.hpp"

#include <gtest/gtest.h>

#include "platform/dates.hpp"
#include "records/record_test_support.hpp"

namespace tamsel::records {
namespace {

// Shared by both error tables. Only its description appears in the expected messages; the domain
// and the code do not.
const ErrorValue kOffline{"The Internet connection appears to be offline.", "NSURLErrorDomain", -1009};

// A minimal interaction with its four optional fields left empty. The values are given by
// position, so a change to the field order of LLMInteraction has to be followed here.
LLMInteraction sampleInteraction() {
    return LLMInteraction{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                          "gpt-4o",
                          std::nullopt,
                          {"shape:a"},
                          Timestamp(*platform::parseIso8601("2025-03-01T09:30:00Z")),
                          Timestamp(*platform::parseIso8601("2025-03-01T09:30:04Z")),
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
}

TEST(LLMErrorTest, MessagesAndAttachedInteraction) {
    const LLMInteraction interaction = sampleInteraction();
    struct Case {
        LLMError error;
        const char* message;
        bool keepsInteraction;
    };
    // Most messages are a fixed prefix followed by the detail. A missing encoding error is
    // replaced by "Unknown reason", but an empty detail is not replaced, so unknown("") ends right
    // after the colon and space. An interaction is kept only where one was passed in.
    const Case cases[] = {
        {LLMError::apiKeyMissing(interaction), "API key is missing.", true},
        {LLMError::requestEncodingFailed(), "Failed to encode the request: Unknown reason", false},
        {LLMError::requestEncodingFailed(ErrorValue{"bad float", "", 0}), "Failed to encode the request: bad float",
         false},
        {LLMError::networkError(kOffline, interaction), "Network error: The Internet connection appears to be offline.",
         true},
        {LLMError::apiError("quota", interaction), "API error: quota", true},
        {LLMError::unexpectedResponse("OpenAI did not return image data", interaction),
         "Unexpected response from the server: OpenAI did not return image data", true},
        {LLMError::jsonParsingFailed("Could not parse response from OpenAI", interaction),
         "Failed to parse JSON response: Could not parse response from OpenAI", true},
        {LLMError::noData("x", interaction), "No data received: x", true},
        {LLMError::fileSaveFailed("disk full", interaction), "Failed to save interaction: disk full", true},
        {LLMError::promptPreparationFailed("Cannot produce output audio with Gemini"),
         "Failed to prepare prompt: Cannot produce output audio with Gemini", false},
        {LLMError::shapeDataParsingFailed("y"), "Failed to parse shape data: y", false},
        {LLMError::unknown("Missing interaction ID", interaction), "An unknown error occurred: Missing interaction ID",
         true},
        {LLMError::unknown(""), "An unknown error occurred: ", false},
        {LLMError::invalidURL(), "The API URL was invalid.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.message(), c.message);
        // Only the presence of the interaction is checked, not its contents.
        EXPECT_EQ(c.error.interaction().has_value(), c.keepsInteraction);
    }
}

TEST(APIErrorTest, MessagesNameTheService) {
    struct Case {
        APIError error;
        const char* message;
    };
    // Some factories take a detail that the message leaves out: requestEncodingFailed gives the
    // same text for any reason, and responseParsingFailed does not show its underlying error.
    // badRequest appends the server's text after a colon, and switches to the "HTTP status"
    // wording when that text is empty or not given. Status 1400 checks that the number is printed
    // without a thousands separator. The four unknown rows cover service and underlying error,
    // each with and without the other.
    const Case cases[] = {
        {APIError::invalidAPIKey(APIService::openAI), "Your OpenAI API key is invalid. Please correct it in Settings."},
        {APIError::missingAPIKey(APIService::waveSpeed),
         "The WaveSpeed API key is missing. Please add it in Settings."},
        {APIError::requestEncodingFailed("any reason"), "Failed to prepare the request. Please try again."},
        {APIError::requestEncodingFailed(""), "Failed to prepare the request. Please try again."},
        {APIError::providerDown(APIService::runway), "Runway appears to be unavailable. Please try again later."},
        {APIError::timedOut(APIService::gemini), "The request to Gemini timed out. Please try again."},
        {APIError::responseParsingFailed(APIService::openAI, kOffline),
         "Received an unexpected response from OpenAI. The service may be having issues."},
        {APIError::insufficientQuota(APIService::screenshot),
         "You have exceeded your quota or rate limit for Screenshot. Please check your account status."},
        {APIError::badRequest(APIService::runway, 422, "Prompt too long"),
         "The request to Runway failed (HTTP 422): Prompt too long"},
        {APIError::badRequest(APIService::runway, 1400, ""), "The request to Runway failed with HTTP status 1400."},
        {APIError::badRequest(APIService::compose, 400), "The request to Compose failed with HTTP status 400."},
        {APIError::unknown(), "An unknown error occurred."},
        {APIError::unknown(APIService::gemini), "An unknown error occurred with Gemini."},
        {APIError::unknown(std::nullopt, kOffline),
         "An unknown error occurred. Details: The Internet connection appears to be offline."},
        {APIError::unknown(APIService::openAI, kOffline),
         "An unknown error occurred with OpenAI. Details: The Internet connection appears to be offline."},
        {APIError::noInternetConnection(), "No internet connection. Please check your network settings and try again."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(LLMInteractionJsonTest, OptionalFieldsStayOut) {
    const LLMInteraction interaction = sampleInteraction();
    const std::string text = testing::encodeText(interaction, {});
    // Empty fields are left out rather than written as null, and the members follow a fixed order,
    // so any reordering breaks this comparison.
    EXPECT_EQ(text,
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","promptModel":"gpt-4o","selectedShapeIDs":["shape:a"],)"
              R"("requestTimestamp":"2025-03-01T09:30:00Z","responseTimestamp":"2025-03-01T09:30:04Z"})");
    EXPECT_EQ(decodeJsonText<LLMInteraction>(text), interaction);
}

TEST(LLMInteractionJsonTest, FullRecordRoundTripsAndBadPayloadFails) {
    LLMInteraction interaction = sampleInteraction();
    // This field holds JSON as plain text. It is written as an escaped string, not as a nested
    // array, and must come back unchanged.
    interaction.promptMessagesJsonString = R"([{"role":"user"}])";
    interaction.responseModel = "gpt-4o-2024-08-06";
    interaction.responseText = "A cat.";
    // The bytes 7b ff 00 encode to "e/8A" in base64. They were chosen so that the result contains
    // a slash, which the writer escapes as \/ in the text checked below, and they include a zero
    // byte that must not end the payload early.
    interaction.rawResponsePayload = std::vector<std::byte>{std::byte{0x7b}, std::byte{0xff}, std::byte{0x00}};
    const std::string text = testing::encodeText(interaction, {});
    EXPECT_NE(text.find(R"("rawResponsePayload":"e\/8A")"), std::string::npos) << text;
    EXPECT_EQ(decodeJsonText<LLMInteraction>(text), interaction);

    nlohmann::json broken = nlohmann::json::parse(text);
    // The space and the exclamation mark lie outside the base64 alphabet, so decoding must fail
    // instead of dropping the payload.
    broken["rawResponsePayload"] = "not base64!";
    const auto error = testing::decodeError<LLMInteraction>(broken.dump());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path, "rawResponsePayload");
    // The bad payload is removed first so that the missing timestamp is the only fault left. It
    // also shows the difference between the two: the payload may be absent, responseTimestamp may
    // not.
    broken.erase("rawResponsePayload");
    broken.erase("responseTimestamp");
    EXPECT_EQ(testing::decodeError<LLMInteraction>(broken.dump())->path, "responseTimestamp");
}

}  // namespace
}  // namespace tamsel::records
