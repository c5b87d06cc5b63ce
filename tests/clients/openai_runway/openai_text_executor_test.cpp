/*
 * Tests the text job in pieces and then as a whole. makeChatRequest turns the selected items into
 * a request and the prompt kept for the records, and generateText turns the provider's response
 * into output; generate joins the two around a call through the interactor.
 * chatCompletionsRequest, which builds the same kind of request from loose JSON messages, is
 * tested separately. The conversion of images is passed in as a function, so stubParts can replace
 * it and no image file is needed.
 */
#include "clients/openai_runway/openai_text_executor.hpp"

#include <gtest/gtest.h>

#include "accounts/service_test_support.hpp"
#include "clients/provider_job_test_support.hpp"
#include "platform/json_record.hpp"
#include "support/fake_http_server.hpp"
#include "tolms/core/http.hpp"

namespace tamsel::clients {
namespace {

using records::LLMError;
using records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;

// The meaning of dataRef depends on the test: the text itself for a text item, bare bytes such as
// "PNG" for stubParts, or a data URL.
Tolm item(Tolm::Kind kind, std::string dataRef) {
    Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    return tolm;
}

// Every image item becomes a PNG part of its reference's bytes; the job's real conversion reads
// files and data URLs.
std::vector<records::ImagePart> stubParts(const std::vector<Tolm>& items) {
    std::vector<records::ImagePart> parts;
    for (const Tolm& tolm : items) {
        if (tolm.kind != Tolm::Kind::image) continue;
        // The name is numbered by the parts made so far, so it counts images and not items: an
        // image that follows a text is still img1.
        parts.push_back({"img" + std::to_string(parts.size() + 1), "img.png", "image/png", tolm.dataRef});
    }
    return parts;
}

// Shows the request as JSON, so that tests can tell a field that was left out from one that was
// sent.
nlohmann::ordered_json encoded(const OpenAIChatCompletionsRequest& request) {
    return platform::jsonValueOf(request);
}

TEST(OpenAITextExecutorTest, SelectionBecomesOneUserMessageAndARecordedPrompt) {
    const std::string png = "data:image/png;base64,UE5H";  // "PNG"
    struct Case {
        const char* name;
        std::vector<Tolm> items;
        std::vector<std::string> parts;  // texts, or "image:" + URL
        // The prompt for the records joins the texts that are not blank with newlines, or falls
        // back to a default sentence. It differs from the message, where a selection of images
        // alone gets "Describe this image." or its plural.
        std::string prompt;
    };
    // Texts come first and images after them, whatever the order of selection: "first", an image,
    // "second" becomes "first", "second", image. Blank texts are dropped, but a text that is kept
    // is not trimmed.
    const Case cases[] = {
        {"texts then image",
         {item(Tolm::Kind::text, "first"), item(Tolm::Kind::image, "PNG"), item(Tolm::Kind::text, "second")},
         {"first", "second", "image:" + png},
         "first\nsecond"},
        {"one image",
         {item(Tolm::Kind::image, "PNG")},
         {"Describe this image.", "image:" + png},
         "Please answer helpfully."},
        {"two images and a blank text",
         {item(Tolm::Kind::image, "PNG"), item(Tolm::Kind::text, "  \n"), item(Tolm::Kind::image, "PNG")},
         {"Describe these images.", "image:" + png, "image:" + png},
         "Please answer helpfully."},
        {"text keeps its spaces", {item(Tolm::Kind::text, "  hi  ")}, {"  hi  "}, "  hi  "},
    };
    const OpenAITextRuckExecutor executor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = executor.makeChatRequest(c.items, stubParts);
        ASSERT_TRUE(chat.has_value()) << chat.error().message();
        EXPECT_EQ(chat->promptText, c.prompt);
        const auto json = encoded(chat->request);
        // Exactly two keys, model and messages: an option that is not set has to be left out, as a
        // null would count as a third key.
        EXPECT_EQ(json.size(), 2u);
        EXPECT_EQ(json["model"], "gpt-4o");
        ASSERT_EQ(json["messages"].size(), 1u);
        EXPECT_EQ(json["messages"][0]["role"], "user");
        std::vector<std::string> parts;
        for (const auto& part : json["messages"][0]["content"]) {
            if (part["type"] == "text") {
                EXPECT_FALSE(part.contains("image_url"));
                parts.push_back(part["text"]);
            } else {
                EXPECT_FALSE(part.contains("text"));
                parts.push_back("image:" + part["image_url"]["url"].get<std::string>());
            }
        }
        EXPECT_EQ(parts, c.parts);
    }

    // A video item gives neither text nor an image part, so nothing is left to ask and the request
    // is refused.
    auto onlyVideo = executor.makeChatRequest({item(Tolm::Kind::video, "data:video/mp4;base64,AA==")}, stubParts);
    ASSERT_FALSE(onlyVideo.has_value());
    EXPECT_EQ(onlyVideo.error(), LLMError::promptPreparationFailed("Empty prompt"));
}

TEST(OpenAITextExecutorTest, MessageDictionariesConvertOrNotAtAll) {
    using J = nlohmann::ordered_json;
    const J text = {{"type", "text"}, {"text", "hi"}};
    const J image = {{"type", "image_url"}, {"image_url", {{"url", "https://x.test/a.png"}}}};
    // The number is how many content parts must survive, and -1 marks messages that must be
    // refused as a whole. A part of an unknown type such as "TEXT" is skipped, which leaves 1 of
    // 2, while a known type without its proper value spoils the entire conversion.
    const std::pair<J, int> rows[] = {
        {J::array(), -1},
        {J::array({{{"role", "user"}, {"content", J::array({text, image})}}}), 2},
        {J::array({{{"role", "user"}, {"content", J::array({{{"type", "TEXT"}, {"text", "x"}}, text})}}}), 1},
        {J::array({{{"role", "user"}, {"content", J::array({{{"type", "text"}}})}}}), -1},
        {J::array({{{"role", "user"}, {"content", J::array({{{"type", "image_url"}, {"image_url", "u"}}})}}}), -1},
        {J::array({{{"role", 1}, {"content", J::array({text})}}}), -1},
        {J::array({{{"role", "user"}, {"content", "hi"}}}), -1},
        {J::array({{{"role", "user"}, {"content", J::array({"hi"})}}}), -1},
        {J::array({J::object()}), -1},
    };
    for (const auto& [messages, partCount] : rows) {
        SCOPED_TRACE(messages.dump());
        const auto request = chatCompletionsRequest("gpt-4o", messages);
        ASSERT_EQ(request.has_value(), partCount >= 0);
        if (request) {
            ASSERT_EQ(request->messages.size(), 1u);
            // The content is a variant whose second alternative is the list of parts; std::get
            // throws if it holds the other one.
            EXPECT_EQ(std::get<1>(request->messages[0].content.value).size(), std::size_t(partCount));
        }
    }
}

TEST(OpenAITextExecutorTest, OnlyTheFirstChoiceCounts) {
    const OpenAITextRuckExecutor executor;
    const auto ruck = platform::Uuid::random();
    // Builds a response with one choice for each entry, where an empty optional stands for a
    // message without content.
    const auto reply = [](std::vector<std::optional<std::string>> contents) {
        OpenAIChatCompletionsResponse response;
        for (auto& content : contents) response.choices.push_back({{"assistant", std::move(content)}, std::nullopt});
        return response;
    };
    // No choice at all, a first choice without content and a first choice of mere whitespace all
    // fail. The usable "later" in second place must not be taken instead.
    for (const auto& contents :
         std::vector<std::vector<std::optional<std::string>>>{{}, {std::nullopt, "later"}, {" \n\t", "later"}}) {
        auto outputs = executor.generateText(reply(contents), ruck);
        ASSERT_FALSE(outputs.has_value());
        EXPECT_EQ(outputs.error(), LLMError::unexpectedResponse("OpenAI did not return text"));
    }
    // The final newline has to survive: whitespace matters for deciding whether an answer is
    // blank, but the answer itself is passed on untouched.
    auto outputs = executor.generateText(reply({"Answer.\n"}), ruck);
    ASSERT_TRUE(outputs.has_value());
    ASSERT_EQ(outputs->size(), 1u);
    const GeneratedMedia& text = outputs->front();
    EXPECT_EQ(text.tolm.kind, Tolm::Kind::text);
    EXPECT_EQ(text.tolm.dataRef, "Answer.\n");
    EXPECT_EQ(text.tolm.createdBy, ruck);
    EXPECT_EQ(text.tolm.meta.at("model"), "gpt-4o");
    EXPECT_EQ(text.mimeType, "text/plain");
    EXPECT_EQ(text.data, "Answer.\n");
}

TEST(OpenAITextExecutorTest, RunsAgainstTheChatEndpoint) {
    FakeHttpServer server;
    const accounts::ServiceLoader loader = accounts::testing::directLoader();
    // A coupon sends the call through the proxy path, which is why the answers below are scripted
    // there and the model header is expected.
    const OpenAIAPIInteractor interactor(
        accounts::APIAuthenticator::tamselCoupon(platform::Uuid::random(), platform::Uuid::random()),
        testing::openAIOptions(server, loader, {}));
    const OpenAITextRuckExecutor executor;
    const std::vector<Tolm> items{item(Tolm::Kind::text, "Say hi")};

    // The message in this reply has no role, so the decoder has to accept one without it.
    server.answer("POST", "/proxy/openai/v1/chat/completions",
                  Answer::json(200, {{"id", "c1"}, {"choices", {{{"message", {{"content", "Hi!"}}}}}}}));
    auto run = executor.generate(interactor, items, platform::Uuid::random(), stubParts);
    ASSERT_TRUE(run.has_value()) << describe(run.error());
    EXPECT_EQ(run->outputs.at(0).tolm.dataRef, "Hi!");
    const auto sent = server.requestsTo("POST", "/proxy/openai/v1/chat/completions");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["messages"][0]["content"][0]["text"], "Say hi");
    EXPECT_EQ(sent[0].header("x-tamsel-model"), "gpt-4o");

    // The same route now answers 200 without any choices, which must surface as a parse error and
    // not as an empty success.
    server.answer("POST", "/proxy/openai/v1/chat/completions", Answer::json(200, {{"id", "c2"}}));
    auto unreadable = executor.generate(interactor, items, platform::Uuid::random(), stubParts);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(describe(unreadable.error()), "Failed to parse JSON response: Could not parse response from OpenAI");
}

}  // namespace
}  // namespace tamsel::clients
