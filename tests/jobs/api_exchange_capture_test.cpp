/*
 * Checks how a failed provider call becomes a text for the user, a retry decision and a set of
 * records in the job's folder. The first tests are pure: they feed hand-built failures and JSON
 * bodies to userMessage, parseErrorBody and isRetryableStatus. The Capture tests run
 * captureAPIExecution against a temporary folder, read the written files back and compare the
 * returned APIExecutionError, which must carry the failure onward even when nothing could be
 * written. The small builders at the top each fill one part of a FailureDescription, so a row
 * shows which part its text came from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/api_exchange_capture.hpp"
#include "platform/json.hpp"
#include "records/ruck_pack.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::jobs {
namespace {

using nlohmann::json;

// The defaults, domain Test and code 7, are the values the record test later expects as
// error_domain and error_code. Callers that pass their own show what the domain and code alone can
// change.
FailureDescription plain(std::string description, std::string domain = "Test", std::int64_t code = 7) {
    return FailureDescription{
        .domain = std::move(domain), .code = code, .localizedDescription = std::move(description)};
}

// Sets neither an execution nor an OpenAI body, so the text can only come from this user info, the
// status or the description.
FailureDescription withUserInfo(json userInfo) {
    FailureDescription failure = plain("described");
    failure.userInfo = std::move(userInfo);
    return failure;
}

// A nullopt response leaves only the underlying user info to search. Both belong to the Execution
// and are separate from the failure's own userInfo, which is not set here.
FailureDescription execution(std::optional<json> response, json underlyingUserInfo = json::object()) {
    FailureDescription failure = plain("described");
    failure.execution = FailureDescription::Execution{std::move(response), std::move(underlyingUserInfo)};
    return failure;
}

// A failure that carries an OpenAI reply body, as the OpenAI client describes its HTTP refusals.
FailureDescription openAIBody(std::string body) {
    FailureDescription failure = plain("described");
    // Kept as raw text rather than JSON, so that rows can also pass a body that does not parse.
    failure.openAIBodyData = std::move(body);
    return failure;
}

std::string repeated(char c, std::size_t count) {
    return std::string(count, c);
}

// One call of userMessage: status and failure go in, and expected must match exactly, blanks
// included. The name only labels the row when a check fails.
struct MessageCase {
    const char* name;
    std::int64_t status;
    FailureDescription failure;
    std::string expected;
};

// One row per rule, in the order the rules are tried: the first that yields a text wins.
TEST(UserMessage, CascadeTakesTheFirstRuleThatFindsAText) {
    // Several rows pair a text with a status that has a fixed text of its own, and so prove the
    // precedence: with 401 and an api_error_message of "T" the answer is "T", while 401 with a
    // plain failure gives the invalid key text. An OpenAI body that is no JSON object does not end
    // the search either; it falls through to that same 401 text.
    const std::vector<MessageCase> cases = {
        {"execution payload parsed", 500, execution(json{{"detail", "payload detail"}}), "payload detail"},
        {"execution underlying runway detail", 500,
         execution(std::nullopt, json{{"runway_error_response", {{"failure", "runway failed"}}}}), "runway failed"},
        {"execution underlying openai detail", 500,
         execution(std::nullopt, json{{"openai_error_response", {{"error", {{"message", "quota"}}}}}}), "quota"},
        {"execution underlying description", 500, execution(std::nullopt, json{{"NSLocalizedDescription", "it broke"}}),
         "it broke"},
        {"capture handed on, its body", 500,
         describeFailure(APIExecutionError{.responsePayload = json{{"error", {{"message", "quota"}}}},
                                           .underlyingError = plain("described")}),
         "quota"},
        {"capture handed on, a runway input refusal", 400,
         describeFailure(APIExecutionError{
             .underlyingError = FailureDescription::described(
                 "Runway", 400, "Prompt too long", json{{"runway_error_response", {{"error", "Prompt too long"}}}})}),
         "Prompt too long"},
        {"openai body error message", 401, openAIBody(R"({"error":{"message":"Incorrect API key"}})"),
         "Incorrect API key"},
        {"openai body parsed otherwise", 401, openAIBody(R"({"detail":"bad size"})"), "bad size"},
        {"openai body not an object falls through", 401, openAIBody("not json \xff"),
         "Invalid API key. Please check your API key in settings."},
        {"execution payload blank error message", 500, execution(json{{"error", {{"message", "  "}}}}), "  "},
        {"runway parsed error", 400,
         withUserInfo({{"runway_error_response", {{"parsed_error", {{"message", "too long"}}}}}}), "too long"},
        {"runway parsed nested error", 400,
         withUserInfo({{"runway_error_response", {{"parsed_error", {{"error", {{"message", "nested"}}}}}}}}), "nested"},
        {"runway raw json", 400,
         withUserInfo({{"runway_error_response", {{"raw_response", R"({"error":"from raw"})"}}}}), "from raw"},
        {"runway raw text 199 trimmed", 400,
         withUserInfo({{"runway_error_response", {{"raw_response", " " + repeated('r', 199) + "\n"}}}}),
         repeated('r', 199)},
        {"runway raw text 200 skipped", 400,
         withUserInfo({{"runway_error_response", {{"raw_response", repeated('r', 200)}, {"error", "fallback"}}}}),
         "fallback"},
        {"runway unreadable raw skipped", 400,
         withUserInfo({{"runway_error_response", {{"raw_response", "(unreadable)"}, {"failure", "task failed"}}}}),
         "task failed"},
        {"openai user-info detail", 400, withUserInfo({{"openai_error_response", {{"title", "Bad request"}}}}),
         "Bad request"},
        {"api error message beats the status", 401, withUserInfo({{"api_error_message", "T"}}), "T"},
        {"status 401", 401, plain("x"), "Invalid API key. Please check your API key in settings."},
        {"status 402", 402, plain("x"), "Balance is too low for this request."},
        {"status 403", 403, plain("x"), "Access denied. Please check your API permissions."},
        {"status 429", 429, plain("x"), "Rate limit exceeded. Please try again in a few moments."},
        {"status 599", 599, plain("x"), "Service temporarily unavailable. Please try again later."},
        {"status -1001 any domain", -1001, plain("x"), "Request timed out. Please try again."},
        {"status -1009", -1009, plain("x"), "No internet connection. Please check your network."},
        {"transfer -1004", 0, describeFailure(records::ErrorValue::urlLoading("x", -1004)),
         "Cannot connect to service. Please check your network."},
        {"transfer -1005", 0, describeFailure(records::ErrorValue::urlLoading("x", -1005)),
         "Network error. Please try again."},
        {"the url domain's name alone is no transfer", 0, plain("x", "NSURLErrorDomain", -1004), "x"},
        {"transport failure", 0, describeFailure(tolms::URLError{tolms::URLError::Code::cannotFindHost, "no host"}),
         "Cannot connect to service. Please check your network."},
        {"url domain via job error", 0,
         describeFailure(records::LLMError::networkError(records::ErrorValue::urlLoading("offline", -1009))),
         "No internet connection. Please check your network."},
        {"description with error 400", 600, plain("HTTP error 400 from host"), "Request failed. Please try again."},
        {"description naming the url domain", 600, plain("NSURLErrorDomain -1"), "Request failed. Please try again."},
        {"description otherwise", 600, plain("The model refused."), "The model refused."},
    };
    // Two limits among the rows are easy to miss. A raw Runway reply is measured after trimming
    // and must stay below 200 characters: 199 letters between a blank and a newline come back as
    // the 199 letters, while 200 letters are passed over for the error field. The codes -1004 and
    // -1005 count only in a failure described from a URL loading error; the domain name with the
    // same code yields just its description, "x".
    for (const MessageCase& row : cases) {
        // A mismatch does not end the loop, so one run reports each row that fails.
        EXPECT_EQ(userMessage(row.status, row.failure), row.expected) << row.name;
    }
}

// The body may be an object, an array or a bare string. A branch without a text does not end the
// search: the array row goes past an element with an unknown key, and the row with body and data
// goes past the number under body to find the reason under data.
TEST(ParseErrorBody, FindsTheMessageInAnyShape) {
    // Blanks around a title survive, so this value must come back unchanged, whereas the bare
    // string "  T \n" in the next row is trimmed to "T".
    const std::string padded = "  T  ";
    // Blank texts are treated differently by place: a blank message at the top level gives way to
    // detail, but a blank message inside error is returned as it is. A raw_response is measured
    // after trimming and must stay below 300 characters, so 299 letters with a blank on either
    // side pass and 300 do not. An errors array that mixes a string with an object yields nothing.
    const std::vector<std::pair<json, std::optional<std::string>>> cases = {
        {json{{"error", {{"message", "T"}}}}, "T"},
        {json{{"errors", json::array({{{"detail", "T"}}})}}, "T"},
        {json::array({{{"unknown", 1}}, {{"title", padded}}}), padded},
        {json("  T \n"), "T"},
        {json{{"message", "   "}, {"detail", "T"}}, "T"},
        {json{{"error", {{"message", "   "}}}}, "   "},
        {json{{"errors", json::array({"text", {{"detail", "T"}}})}}, std::nullopt},
        {json{{"body", {{"data", 1}}}, {"data", {{"reason", "T"}}}}, "T"},
        {json{{"raw_response", " " + repeated('x', 299) + " "}}, repeated('x', 299)},
        {json{{"raw_response", repeated('x', 300)}}, std::nullopt},
        {json::array(), std::nullopt},
        {json(42), std::nullopt},
        {json(nullptr), std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(parseErrorBody(body), expected) << body.dump();
    }
}

// Builds from the inside out: 0 levels give {"message":"deep"}, and 2 give
// {"error":{"error":{"message":"deep"}}}.
json nestedUnderError(int levels) {
    json body = json{{"message", "deep"}};
    for (int i = 0; i < levels; ++i) {
        json outer = json::object();
        // The inner body is moved, not copied, so building stays linear in the number of levels.
        outer["error"] = std::move(body);
        body = std::move(outer);
    }
    return body;
}

// Each level is searched once: a body nested 200 deep used to take time doubling per level.
TEST(ParseErrorBody, NestingIsSearchedOnceAndOnlyToALimit) {
    // A message under 40 levels must be found and one under 200 must not, which leaves the exact
    // limit open between the two. The last call makes sure that a body nested almost to
    // kMaximumJsonDepth ends without a result as well.
    EXPECT_EQ(parseErrorBody(nestedUnderError(40)), "deep");
    EXPECT_EQ(parseErrorBody(nestedUnderError(200)), std::nullopt);
    EXPECT_EQ(parseErrorBody(nestedUnderError(platform::kMaximumJsonDepth - 1)), std::nullopt);
}

// The server error range is probed on both sides of its edges: 500 and 599 may be retried, 499 and
// 600 may not. The code -1005 is not retryable although userMessage asks the user to try again for
// it, so the two functions must not be derived from each other.
TEST(RetryableStatus, OnlyRateLimitsServerErrorsTimeoutsAndOffline) {
    for (std::int64_t status : {429, 500, 504, 599, -1009, -1001}) EXPECT_TRUE(isRetryableStatus(status)) << status;
    for (std::int64_t status : {400, 401, 402, 422, 499, 600, -1005}) EXPECT_FALSE(isRetryableStatus(status)) << status;
}

class Capture : public ::testing::Test {
protected:
    testing::TempDir folder;
    // Members are initialised in the order of their declaration, so folder has to stay above pack,
    // whose initialiser reads its path.
    records::RuckPack pack{.dir = folder.path()};

    // json::parse throws on malformed text, and GoogleTest turns the exception into a failure of
    // the test that reads the record.
    json readJson(const std::string& name) const { return json::parse(folder.readFile(name)); }
};

TEST_F(Capture, RecordsTheExchangeAndTheUserText) {
    // The url holds a slash so that the escaping in the written file can be checked below.
    const json request = {{"model", "gpt-image-1"}, {"url", "a/b"}};
    const json response = {{"error", {{"message", "Your prompt was refused"}}}};
    const APIExecutionError captured =
        captureAPIExecution(plain("refused"), pack, request, response, 400, "images/edits");

    EXPECT_EQ(readJson("request.json"), request);
    // Searched as plain text, because parsing turns \/ back into a slash and would hide the
    // escape.
    EXPECT_NE(folder.readFile("request.json").find(R"("a\/b")"), std::string::npos);
    const json record = readJson("response.json");
    EXPECT_EQ(record["http_status"], 400);
    EXPECT_EQ(record["endpoint"], "images/edits");
    EXPECT_EQ(record["error"], "refused");
    EXPECT_EQ(record["error_domain"], "Test");
    EXPECT_EQ(record["error_code"], 7);
    EXPECT_EQ(record["body"], response);
    // The value depends on the time of the run, so only the length is compared: 20 characters, as
    // in the sample.
    EXPECT_EQ(record["timestamp"].get<std::string>().size(), std::string("2025-06-01T12:34:56Z").size());
    // The text comes from the failure that was passed in, not from the response argument: the
    // response says "Your prompt was refused", yet this file and the placeholder both hold
    // "refused".
    EXPECT_EQ(folder.readFile("outputs/error.txt"), "refused");
    EXPECT_EQ(readJson("placeholder_error.json"), (json{{"message", "refused"}, {"is_retryable", false}}));
    EXPECT_EQ(captured.endpoint, "images/edits");
    EXPECT_EQ(captured.httpStatusCode, 400);
    EXPECT_EQ(captured.requestPayload, request);
    EXPECT_EQ(captured.responsePayload, response);
    EXPECT_EQ(captured.underlyingError.localizedDescription, "refused");
}

TEST_F(Capture, WithoutPayloadsKeepsTheEarlierRequestAndWritesNoBody) {
    // Deliberately no JSON, so that any rewriting of the file would show in the comparison below.
    folder.writeFile("request.json", "earlier");
    (void)captureAPIExecution(plain("x"), pack, std::nullopt, std::nullopt, 500, "videos");
    EXPECT_EQ(folder.readFile("request.json"), "earlier");
    // The key has to be absent altogether; contains would also be true for a body stored as null.
    EXPECT_FALSE(readJson("response.json").contains("body"));
    EXPECT_EQ(readJson("placeholder_error.json")["is_retryable"], true);
}

// The call passes status 0 and response.json keeps that 0, but the error handed on carries 402,
// the status for which userMessage has the balance text. The placeholder must not offer a retry,
// since 402 is not retryable.
TEST_F(Capture, CouponTooLowCountsAsBalanceRefusal) {
    FailureDescription refused = plain("Vantapass balance is too low. Call us!");
    refused.couponTooLow = true;
    const APIExecutionError captured = captureAPIExecution(refused, pack, std::nullopt, std::nullopt, 0, "x");
    EXPECT_EQ(readJson("response.json")["http_status"], 0);
    EXPECT_EQ(readJson("placeholder_error.json")["is_retryable"], false);
    EXPECT_EQ(captured.httpStatusCode, 402);
}

TEST_F(Capture, NeverWritesCredentials) {
    // Each credential contains the word "secret", so a single search covers all three, the
    // lower-case bearer under token included. The object is passed both as request and as response
    // to put it into both files.
    const json request = {{"headers", {{"Authorization", "Bearer sk-secret"}, {"x-goog-api-key", "AIza-secret"}}},
                          {"token", "bearer coupon-secret"},
                          {"prompt", "Bearer of a cat"}};
    (void)captureAPIExecution(plain("x"), pack, request, request, 401, "x");
    for (const char* name : {"request.json", "response.json"}) {
        const std::string text = folder.readFile(name);
        EXPECT_EQ(text.find("secret"), std::string::npos) << name;
        // Without this check, a file that had simply lost the whole request would pass the search
        // for "secret".
        EXPECT_NE(text.find("<redacted>"), std::string::npos) << name;
        // A sentence that starts with the word is no credential.
        EXPECT_NE(text.find("Bearer of a cat"), std::string::npos) << name;
    }
}

TEST_F(Capture, BadInputStillEndsWithTheFailure) {
    using namespace std::string_view_literals;
    // Not UTF-8, with a NUL inside: no JSON record can hold it.
    const std::string invalid("bad \xff\xfe body with \0 nul"sv);
    // Besides the invalid prompt, the request carries 1 << 20 = 1,048,576 letters, so size and bad
    // bytes meet in one call.
    const json request = {{"prompt", invalid}, {"huge", repeated('h', 1 << 20)}};
    // The same bytes serve as the OpenAI body, so the search for a user text meets them too.
    const FailureDescription failure = openAIBody(invalid);
    const APIExecutionError captured = captureAPIExecution(failure, pack, request, request, 400, "images/edits");
    EXPECT_EQ(captured.httpStatusCode, 400);
    // JSON text must be UTF-8, so the request cannot be serialised, and no partial file may be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "request.json"));
    const std::string message = folder.readFile("outputs/error.txt");
    // The wording is left open. What counts is that some text exists and that both files hold the
    // same one.
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(readJson("placeholder_error.json")["message"], message);
}

TEST_F(Capture, ANulInTheRequestIsRecordedWithTheRestOfIt) {
    using namespace std::string_view_literals;
    // The sv literal carries its full length; a string built from a plain character pointer would
    // end at the NUL.
    const std::string prompt("before \0 after"sv);
    const json request = {{"prompt", prompt}};
    (void)captureAPIExecution(openAIBody(R"({"error":{"message":"refused"}})"), pack, request, request, 400,
                              "images/edits");
    EXPECT_NE(folder.readFile("request.json").find(R"(before \u0000 after)"), std::string::npos);
    EXPECT_EQ(readJson("request.json")["prompt"], prompt);
    // Read from the OpenAI body inside the failure; its description would have given "described".
    EXPECT_EQ(readJson("placeholder_error.json")["message"], "refused");
}

TEST(CaptureIntoUnwritableFolder, StillHandsOnEveryField) {
    // The Capture fixture does not fit here, because its pack points at a real folder.
    const testing::TempDir folder;
    // A job folder path that is a plain file: nothing can be created inside it.
    const records::RuckPack pack{.dir = folder.writeFile("job", "not a folder")};
    const json request = {{"a", 1}};
    const json response = {{"b", 2}};
    // No record can be written below a plain file, and the call must neither throw nor lose
    // anything because of it, so the returned error is all there is to compare.
    const APIExecutionError captured = captureAPIExecution(plain("x"), pack, request, response, 429, "videos");
    EXPECT_EQ(captured.requestPayload, request);
    EXPECT_EQ(captured.responsePayload, response);
    EXPECT_EQ(captured.endpoint, "videos");
    EXPECT_EQ(captured.httpStatusCode, 429);
    EXPECT_EQ(captured.underlyingError.localizedDescription, "x");
}

}  // namespace
}  // namespace tamsel::jobs
