// Gemini 2.5 Flash: the generate-content body it builds for both Google providers, its prices and
// usage estimate, its validation, and the generate-content answer the adapters decode.

#include "tolms/models/gemini2_5_flash.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "golden_request.hpp"
#include "model_test_support.hpp"
#include "platform/json.hpp"
#include "tolms/core/http.hpp"

namespace tolms {
namespace {

using namespace tamsel::testing;
using Flash = Tolms::Gemini2_5Flash;

// Fixing the template argument lets the tests pass a braced list such as {.topK = 40}. A direct
// call to withParameters could not deduce a type from such a list.
constexpr auto with = withParameters<Gemini2_5FlashParameters>;

// Goes straight to the static builder, with no provider involved. dump() without arguments writes
// one compact line, so the comparisons built on it also catch a change in key order or in how a
// number is written.
std::string bodyJson(const InputBundle& input, const GenerationOptions& options) {
    return tamsel::platform::jsonValueOf(Flash::makeGenerateContentRequest(input, options)).dump();
}

// Three committed bodies are held here: inline and linked images without parameters, a text with
// five generation settings, and an explicitly empty stop list. A deliberate change to the body
// means rewriting these files as well as the strings in BodyCases.
TEST(Gemini2_5FlashTest, GoldenRequests) {
    const Flash model;
    // The escape \x89 ends before the P, which is no hex digit, so the inline image is the four
    // bytes 0x89, P, N, G. The first byte is not valid UTF-8 on its own, so the data can't be put
    // into JSON as plain text. The second image travels as a URL.
    const InputBundle images{
        .texts = {"Describe", "both pictures"},
        .images = {PipelineInput::imageData("\x89PNG", ImageFormat::png), imageAt("https://example.com/shots/cat.png")},
    };
    expectGoldenRequest(model, ProviderType::gemini, images, {}, "gemini-2.5-flash", "gemini-2.5-flash.gemini");
    // The temperature is 0.0 on purpose: a builder that took zero for "not set" would drop it and
    // no longer match the file.
    expectGoldenRequest(model, ProviderType::vertex, {.texts = {"Say hello"}},
                        with({.temperature = 0.0,
                              .maxOutputTokens = 1000,
                              .topP = 0.95,
                              .topK = 40,
                              .stopSequences = std::vector<std::string>{"END"}}),
                        "gemini-2.5-flash", "gemini-2.5-flash.vertex");
    expectGoldenRequest(model, ProviderType::vertex,
                        {.texts = {"Say hello"}, .images = {imageAt("gs://bucket/uploads/a_image.webp")}},
                        with({.stopSequences = std::vector<std::string>{}}), "gemini-2.5-flash",
                        "gemini-2.5-flash.vertex.empty-stop-list");
}

// The golden files use different inputs for the two providers, so they can't show that the bodies
// agree. Here one input with a linked image and one parameter goes through both configurations.
TEST(Gemini2_5FlashTest, BothProvidersSendTheSameBody) {
    const Flash model;
    const InputBundle input{.texts = {"a"}, .images = {imageAt("https://example.com/a.jpg")}};
    const GenerationOptions options = with({.topK = 40});
    const AnyProviderRequest gemini = model.providerConfig(ProviderType::gemini)->buildRequest(input, options);
    const AnyProviderRequest vertex = model.providerConfig(ProviderType::vertex)->buildRequest(input, options);
    EXPECT_EQ(gemini.endpoint, vertex.endpoint);
    // The adapters ask for the typed body, not loose JSON.
    ASSERT_NE(gemini.body.get<GeminiGenerateContentRequest>(), nullptr);
    // get returns a pointer into each request. Dereferencing compares the two bodies by value,
    // where comparing the pointers would only compare the addresses of two separate objects.
    EXPECT_EQ(*gemini.body.get<GeminiGenerateContentRequest>(), *vertex.body.get<GeminiGenerateContentRequest>());
}

TEST(Gemini2_5FlashTest, BodyCases) {
    // The expected column is the exact text bodyJson returns, so its keys must stand in the order
    // in which the request writes them.
    struct Case {
        const char* name;
        InputBundle input;
        GenerationOptions options;
        std::string expected;
    };
    // The texts are joined with a line feed first, and only then is the result tested for
    // emptiness: {""} joins to an empty string and gives no part, while {"", ""} joins to "\n" and
    // gives one. For a linked image the type comes from the file name, ignoring letter case and
    // the query, so a.PNG?x=1 is image/png. Without any set parameter the generationConfig key is
    // left out, not sent empty.
    const Case cases[] = {
        {"one empty text, no images: no parts", {.texts = {""}}, {}, R"({"contents":[{"role":"user","parts":[]}]})"},
        {"two empty texts join to a line feed",
         {.texts = {"", ""}},
         {},
         R"({"contents":[{"role":"user","parts":[{"text":"\n"}]}]})"},
        {"texts joined untrimmed into one part",
         {.texts = {" a", "b "}},
         {},
         R"({"contents":[{"role":"user","parts":[{"text":" a\nb "}]}]})"},
        {"a URL keeps the type its name tells; a name that tells nothing is JPEG",
         {.texts = {"x"}, .images = {imageAt("https://example.com/a.PNG?x=1"), imageAt("https://example.com/picture")}},
         {},
         R"({"contents":[{"role":"user","parts":[{"text":"x"},)"
         R"({"file_data":{"mime_type":"image/png","file_uri":"https://example.com/a.PNG?x=1"}},)"
         R"({"file_data":{"mime_type":"image/jpeg","file_uri":"https://example.com/picture"}}]}]})"},
        {"inputs of another kind are skipped",
         {.texts = {"x"},
          .images = {PipelineInput::videoData("v", VideoFormat::mp4), PipelineInput::imageData("g", ImageFormat::gif)},
          .videos = {PipelineInput::videoData("v", VideoFormat::mp4)}},
         {},
         R"({"contents":[{"role":"user","parts":[{"text":"x"},{"inline_data":{"mime_type":"image/gif","data":"Zw=="}}]}]})"},
        {"parameters of another type count as none",
         {.texts = {"x"}},
         [] {
             // modelParameters holds a string here instead of Gemini2_5FlashParameters, so the
             // "temperature=1" in it must not reach the body. The lambda is called on the spot
             // because the member is assigned in a separate statement, which a braced table entry
             // can't contain.
             GenerationOptions options;
             options.modelParameters = std::string("temperature=1");
             return options;
         }(),
         R"({"contents":[{"role":"user","parts":[{"text":"x"}]}]})"},
        {"only topK",
         {.texts = {"x"}},
         with({.topK = 40}),
         R"({"contents":[{"role":"user","parts":[{"text":"x"}]}],"generationConfig":{"topK":40}})"},
        {"zero values are sent",
         {.texts = {"x"}},
         with({.temperature = 0.0, .maxOutputTokens = 0}),
         R"({"contents":[{"role":"user","parts":[{"text":"x"}]}],"generationConfig":{"temperature":0.0,"maxOutputTokens":0}})"},
    };
    for (const Case& test : cases) {
        // The trace adds the case name to a failure message. The loop carries on after a failed
        // EXPECT, so one run can report several cases.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(bodyJson(test.input, test.options), test.expected);
    }
}

// The JSON library writes a NaN as null when it dumps a value. Such a body would look well formed
// while the setting was lost, so encoding has to report an error instead.
TEST(Gemini2_5FlashTest, ANonFiniteTemperatureFailsToEncodeInsteadOfSendingNull) {
    const auto request = Flash::makeGenerateContentRequest(
        {.texts = {"x"}}, with({.temperature = std::numeric_limits<double>::quiet_NaN()}));
    const auto encoded = HTTP::encodeJSON(request);
    // This must stop the test on success, because the next line reads error(), which is only there
    // when encoding failed.
    ASSERT_FALSE(encoded.has_value());
    // Only the start of the message is looked for, so the detail after the type name may change
    // freely.
    EXPECT_NE(encoded.error().message().find("Failed to encode GeminiGenerateContentRequest"), std::string::npos);
}

TEST(Gemini2_5FlashTest, RateCardsAndUsage) {
    const Flash model;
    // The last argument of a rate is the number of units its price covers: 0.3 USD buys 1000000
    // input tokens.
    const PriceQuote::RateCard card{.currency = "USD",
                                    .rates = {PriceQuote::Rate(PriceQuote::Unit::inputTokens, 0.3, 1000000),
                                              PriceQuote::Rate(PriceQuote::Unit::outputTokens, 2.5, 1000000)}};
    for (ProviderType provider : {ProviderType::gemini, ProviderType::vertex}) {
        // An output limit of 5 is passed to show that parameters leave the card alone; the limit
        // belongs in the usage estimate.
        EXPECT_EQ(model.rateCard(provider, with({.maxOutputTokens = 5})), card);
    }

    struct Case {
        const char* name;
        InputBundle input;
        GenerationOptions options;
        std::int64_t inputTokens;
        std::int64_t outputTokens;
        std::int64_t inputImages;
    };
    // Four characters count as one token, rounded down for each text before adding: 7 / 4 = 1 and
    // 8 / 4 = 2, while "abc" and "def" give 0 + 0. Joining them first would give 6 / 4 = 1, so the
    // second case tells the two orders apart. Without maxOutputTokens the estimate takes the full
    // 65536.
    const Case cases[] = {
        {"a 7-character text is one token; the output is the model's maximum", {.texts = {"1234567"}}, {}, 1, 65536, 0},
        {"two 3-character texts count 0", {.texts = {"abc", "def"}}, {}, 0, 65536, 0},
        {"maxOutputTokens is the output estimate",
         {.texts = {"12345678"}, .images = {imageAt("https://e.com/a.png"), imageAt("https://e.com/b.png")}},
         with({.maxOutputTokens = 1000}),
         2,
         1000,
         2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const PriceUsage usage = model.estimatedUsage(test.input, test.options);
        EXPECT_EQ(usage.inputTokens, test.inputTokens);
        EXPECT_EQ(usage.outputTokens, test.outputTokens);
        EXPECT_EQ(usage.inputImages, test.inputImages);
        EXPECT_EQ(usage.inputVideos, 0);
        EXPECT_EQ(usage.inputAudios, 0);
        // The model only writes text, so no output media count may read as set.
        EXPECT_FALSE(usage.outputImages || usage.outputVideos || usage.outputVideoSeconds || usage.outputAudios ||
                     usage.outputAudioSeconds);
    }

    // A million tokens each way: 0.30 + 2.50.
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::estimate, ProviderType::gemini, "gemini-2.5-flash",
                                               card, {.inputTokens = 1000000, .outputTokens = 1000000});
    // The doubles are compared exactly, without a tolerance, so a change in how amounts are summed
    // or rounded can show up here.
    EXPECT_EQ(quote.total, 2.8);
}

TEST(Gemini2_5FlashTest, Validation) {
    const Flash model;
    // One image over the limit of 100. The parentheses select the constructor that makes 101
    // copies of one element.
    std::vector<PipelineInput> hundredAndOne(101, imageAt("https://example.com/a.png"));
    struct Case {
        const char* name;
        InputBundle input;
        std::optional<std::string> error;
    };
    // Validation is stricter than the body builder: two texts are refused here although the
    // builder would join them, and a video is refused although the builder would skip it. A wrong
    // number or kind of input lists both accepted forms, while a wrong image format names the
    // formats allowed.
    const Case cases[] = {
        {"a text alone", {.texts = {"hi"}}, std::nullopt},
        {"a text with a hundred images",
         {.texts = {"hi"}, .images = std::vector<PipelineInput>(100, imageAt("https://example.com/a.png"))},
         std::nullopt},
        {"a gif is accepted",
         {.texts = {"hi"}, .images = {PipelineInput::imageData("g", ImageFormat::gif)}},
         std::nullopt},
        {"two texts",
         {.texts = {"a", "b"}},
         "Missing required input: Model 'Gemini 2.5 Flash' expected (1) 1 text or (2) 1 text, 1-100 images, but "
         "received 2 texts"},
        {"a hundred and one images",
         {.texts = {"hi"}, .images = hundredAndOne},
         "Missing required input: Model 'Gemini 2.5 Flash' expected (1) 1 text or (2) 1 text, 1-100 images, but "
         "received 1 text, 101 images"},
        {"a bmp",
         {.texts = {"hi"}, .images = {PipelineInput::imageData("b", ImageFormat::bmp)}},
         "Invalid input format: expected jpeg, png, webp, gif, received bmp"},
        {"a video",
         {.texts = {"hi"}, .videos = {PipelineInput::videoData("v", VideoFormat::mp4)}},
         "Missing required input: Model 'Gemini 2.5 Flash' expected (1) 1 text or (2) 1 text, 1-100 images, but "
         "received 1 text, 1 video"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // expectValidation takes an empty string to mean that the input is accepted.
        expectValidation(model, test.input, test.error.value_or(""));
    }
    // Comparing vectors makes the order of the names count too.
    EXPECT_EQ(model.capabilities(), (std::vector<std::string>{"image-to-text", "text-to-text"}));
}

TEST(GeminiGenerateContentResponseTest, Decoding) {
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
        // No value means the answer has no first text, which differs from a first text that is
        // empty.
        std::optional<std::string> firstText;
        std::optional<GeminiGenerateContentResponse::UsageMetadata> usage;
    };
    // Only the first part is looked at: with "Hi" and "later" the result is "Hi", and when inline
    // data comes first the later "x" is not used. The usage counts are listed as prompt,
    // candidates, total, and each may be absent by itself. A null reads like a missing key, but a
    // number written as a string fails the whole decoding.
    const Case cases[] = {
        {"an empty object", "{}", true, std::nullopt, std::nullopt},
        {"text and usage",
         R"({"candidates":[{"content":{"parts":[{"text":"Hi"},{"text":"later"}],"role":"model"},"finishReason":"STOP"}],)"
         R"("usageMetadata":{"promptTokenCount":12,"candidatesTokenCount":3,"totalTokenCount":15}})",
         true, "Hi", GeminiGenerateContentResponse::UsageMetadata{12, 3, 15}},
        {"an empty text is a text", R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})", true, "", std::nullopt},
        {"a first part with inline data has no text",
         R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"AA=="}},{"text":"x"}]}}]})",
         true, std::nullopt, std::nullopt},
        {"only the total", R"({"usageMetadata":{"totalTokenCount":7}})", true, std::nullopt,
         GeminiGenerateContentResponse::UsageMetadata{std::nullopt, std::nullopt, 7}},
        {"nulls read as absent", R"({"candidates":null,"usageMetadata":null})", true, std::nullopt, std::nullopt},
        {"a count given as text", R"({"usageMetadata":{"promptTokenCount":"12"}})", false, std::nullopt, std::nullopt},
        {"not an object", "[]", false, std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto decoded = HTTP::decodeJSON<GeminiGenerateContentResponse>(test.json);
        // A mismatch ends the test here, since the lines below read either the value or the error
        // according to what the case expects.
        ASSERT_EQ(decoded.has_value(), test.decodes);
        if (!decoded) {
            EXPECT_NE(decoded.error().message().find("Failed to decode GeminiGenerateContentResponse: "),
                      std::string::npos)
                << decoded.error().message();
            // A failed decoding holds no value, so the reads through decoded-> below must be
            // skipped.
            continue;
        }
        EXPECT_EQ(decoded->firstText(), test.firstText);
        EXPECT_EQ(decoded->usageMetadata, test.usage);
    }
}

}  // namespace
}  // namespace tolms
