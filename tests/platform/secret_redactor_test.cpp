#include "platform/secret_redactor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::platform {
namespace {

TEST(SecretRedactorTest, EveryOccurrenceOfALearnedValueIsRedactedInText) {
    SecretRedactor secrets;
    EXPECT_EQ(secrets.redact("nothing learned: sk-1"), "nothing learned: sk-1");
    secrets.add("");
    secrets.add("sk-live-123");
    secrets.add("sk-live-123456");
    secrets.add("QUJD+/=");
    const std::pair<std::string, std::string> cases[] = {
        {"Incorrect API key provided: Bearer sk-live-123", "Incorrect API key provided: Bearer <redacted>"},
        {"sk-live-123sk-live-123", "<redacted><redacted>"},
        // The longer value goes whole, not as a shorter one and a tail.
        {"key sk-live-123456.", "key <redacted>."},
        {"Authorization: Bearer QUJD+/=\nx-goog-api-key: sk-live-123\n",
         "Authorization: Bearer <redacted>\nx-goog-api-key: <redacted>\n"},
        {"sk-live-12", "sk-live-12"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(secrets.redact(text), expected) << text;
    }
}

TEST(SecretRedactorTest, JsonKeepsItsShapeWithEveryTextRedacted) {
    const SecretRedactor secrets({"tok-9"});
    const auto reply = nlohmann::json::parse(R"({"error":{"message":"bad key tok-9","code":401,"tok-9":true},)"
                                             R"("echo":["Bearer tok-9",1.5,null,{"deeper":["tok-9"]}]})");
    const auto expected =
        nlohmann::json::parse(R"({"error":{"message":"bad key <redacted>","code":401,"<redacted>":true},)"
                              R"("echo":["Bearer <redacted>",1.5,null,{"deeper":["<redacted>"]}]})");
    EXPECT_EQ(secrets.redactJson(reply), expected);
    const auto ordered = nlohmann::ordered_json::parse(R"({"z":"tok-9","a":1})");
    const nlohmann::ordered_json redacted = secrets.redactJson(ordered);
    EXPECT_EQ(redacted.dump(), R"({"z":"<redacted>","a":1})");
}

}  // namespace
}  // namespace tamsel::platform
