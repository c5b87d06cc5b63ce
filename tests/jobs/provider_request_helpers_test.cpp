/*
 * Checks that a provider request stays readable for debugging while its credentials are blanked
 * out, both as text and in the files saved from it. The request cases start from one builder that
 * plants credentials in the headers, so a leak shows up as a plain substring. The last test turns
 * values into JSON objects and expects an error value for other shapes.
 */
#include "jobs/provider_request_helpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tolms/core/body_stream.hpp"

namespace tamsel::jobs {
namespace {

namespace fs = std::filesystem;

// Both credential values contain the word "secret", so one search for that word catches a leak
// from either header.
tolms::URLRequest request(std::string contentType, std::optional<std::string> body) {
    tolms::URLRequest request;
    request.url = tolms::URL::parse("https://api.example.com/v1/videos");
    request.headers.set("Authorization", "Bearer sk-secret-key");
    request.headers.set("x-goog-api-key", "AIza-secret");
    request.headers.set("Content-Type", std::move(contentType));
    if (body) request.setBody(*body);
    return request;
}

TEST(RequestDebugText, ShowsTheRequestWithoutItsCredentials) {
    struct Case {
        const char* name;
        tolms::URLRequest request;
        std::string expectedTail;
    };
    tolms::URLRequest posted = request("application/json", R"({"prompt":"a cat"})");
    posted.httpMethod = "POST";
    tolms::URLRequest streamed = request("multipart/form-data; boundary=x", std::nullopt);
    streamed.bodyStream = std::make_shared<const tolms::BodyStream>();
    // Only the JSON case sets a method, yet all four must print POST. A stream without body data
    // still counts as a body that is not JSON, while no body at all ends the text right after the
    // blank line that closes the headers.
    const std::vector<Case> cases = {
        {"json body", posted, "\n\n{\"prompt\":\"a cat\"}"},
        {"multipart body", request("multipart/form-data; boundary=x", "--x..."),
         "\n\n[Request body was not JSON, so it was not included]"},
        {"streamed upload", streamed, "\n\n[Request body was not JSON, so it was not included]"},
        {"no body", request("application/json", std::nullopt), "application/json\n\n"},
    };
    for (const Case& c : cases) {
        const std::string text = debugText(c.request);
        EXPECT_TRUE(text.starts_with("POST https://api.example.com/v1/videos HTTP/1.1\n")) << c.name;
        EXPECT_NE(text.find("Authorization: <redacted>\n"), std::string::npos) << c.name;
        EXPECT_NE(text.find("x-goog-api-key: <redacted>\n"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("secret"), std::string::npos) << c.name;
        EXPECT_TRUE(text.ends_with(c.expectedTail)) << c.name << ": " << text;
    }
}

class RequestCapture : public ::testing::Test {
protected:
    // Declared before the pack, whose folder path is taken from it during construction.
    testing::TempDir folder;
    records::RuckPack pack{.dir = folder.path()};
    // The ordered type keeps "prompt" ahead of "model"; plain nlohmann::json would sort the keys
    // and put "model" first.
    const nlohmann::ordered_json body = {{"prompt", "a cat"}, {"model", "sora-2"}};
};

TEST_F(RequestCapture, WritesTheRawRequestThenItsBody) {
    saveRequestCapture(request("application/json", body.dump()), body, pack);
    EXPECT_NE(folder.readFile("request_raw.txt").find("Authorization: <redacted>"), std::string::npos);
    // Pretty, in the body's own member order.
    EXPECT_EQ(folder.readFile("request.json"), "{\n  \"prompt\" : \"a cat\",\n  \"model\" : \"sora-2\"\n}");
}

TEST_F(RequestCapture, ARawRequestThatCannotBeWrittenSkipsTheBodyToo) {
    // A folder standing on the file's path makes the raw write fail, which must end the capture
    // before request.json.
    fs::create_directory(folder / "request_raw.txt");
    saveRequestCapture(request("application/json", body.dump()), body, pack);
    EXPECT_FALSE(fs::exists(folder / "request.json"));
}

TEST(JsonDictionary, OnlyObjectsAreDictionaries) {
    EXPECT_EQ(jsonDictionary(std::map<std::string, int>{{"n", 1}}), (nlohmann::json{{"n", 1}}));
    for (const nlohmann::json& value : {nlohmann::json::array({1}), nlohmann::json("text")}) {
        const auto result = jsonDictionary(value);
        ASSERT_FALSE(result.has_value()) << value.dump();
        EXPECT_EQ(result.error().description, "Failed to convert to dictionary");
    }
    // Text that is no UTF-8 cannot be JSON: the writer's error, never a crash.
    EXPECT_FALSE(jsonDictionary(nlohmann::json{{"prompt", "bad \xff byte"}}).has_value());
}

}  // namespace
}  // namespace tamsel::jobs
