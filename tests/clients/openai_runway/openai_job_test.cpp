#include "clients/openai_runway/openai_job.hpp"

#include <gtest/gtest.h>

#include <string>

#include "jobs/api_exchange_capture.hpp"

namespace tamsel::clients {
namespace {

// An HTTP refusal hands its reply body on, so that the user reads the provider's own words.
TEST(OpenAIFailureTest, AnHTTPRefusalReadsAsItsReplyBody) {
    struct Row {
        const char* name;
        std::string body;
        std::string expected;
    };
    const Row rows[] = {
        {"openai body error message", R"({"error":{"message":"Incorrect API key"}})", "Incorrect API key"},
        {"openai body parsed otherwise", R"({"detail":"bad size"})", "bad size"},
        {"openai body not an object falls through", "not json \xff",
         "Invalid API key. Please check your API key in settings."},
    };
    for (const Row& row : rows) {
        const jobs::FailureDescription failure = describeFailure(OpenAIService::APIError::httpError(400, row.body));
        EXPECT_EQ(jobs::userMessage(401, failure), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tamsel::clients
