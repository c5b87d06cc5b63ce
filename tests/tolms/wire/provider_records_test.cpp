/*
 * Decodes the JSON replies of the model-list and account endpoints and checks what they turn into.
 * The first two tests feed tables of reply bodies through expectDecoding, which settles which
 * members a record demands, which it can do without and how a failure is worded. The last test
 * decodes lists and calls modelInfo() on their entries, where each provider's fields are mapped
 * onto the common ModelInfo. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolms/core/http.hpp"
#include "tolms/wire/gemini_records.hpp"
#include "tolms/wire/openai_records.hpp"
#include "tolms/wire/runway_records.hpp"
#include "tolms/wire/vertex_records.hpp"
#include "tolms/wire/wavespeed_records.hpp"

namespace tolms {
namespace {

// Whether a reply body decodes, and the start of the failure text when it does not.
struct DecodeCase {
    // The raw reply text, which may be malformed or empty on purpose.
    std::string body;
    // No value means the body must decode; a value means it must fail with a reason that starts
    // this way.
    std::optional<std::string> failurePrefix;
};

// Runs each case through HTTP::decodeJSON for the record type T. The type has to be named by the
// caller, since it cannot be deduced from the case list.
template <class T>
void expectDecoding(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        const auto decoded = HTTP::decodeJSON<T>(c.body);
        if (!c.failurePrefix) {
            // The streamed error text is evaluated only when the expectation fails, so reading the
            // error here is fine for a decoded value.
            EXPECT_TRUE(decoded.has_value()) << c.body << ": " << decoded.error().message();
            continue;
        }
        // An ASSERT leaves this helper only, so the remaining cases of the table are skipped but
        // the calling test goes on to its next provider.
        ASSERT_FALSE(decoded.has_value()) << c.body;
        EXPECT_EQ(decoded.error().kind(), HTTPError::Kind::decodingFailed);
        // The comparison stops at the prefix, because what follows the colon depends on the
        // particular fault in the body.
        EXPECT_TRUE(decoded.error().reason().starts_with(*c.failurePrefix)) << decoded.error().reason();
    }
}

TEST(ProviderRecordsTest, ModelListsDecodeByTheirPresenceRules) {
    const std::string gemini = "Failed to decode GeminiModelsResponse: ";
    // The list itself may be absent, but an entry needs its name. Unknown members are ignored, a
    // token limit of 1.5 is refused rather than rounded, and an empty body is a decoding failure,
    // not an empty list.
    expectDecoding<GeminiModelsResponse>({
        {"{}", std::nullopt},
        {R"({"models":[{"name":"models/a","unknown":1}]})", std::nullopt},
        {"", gemini},
        {R"({"models":[{"displayName":"A"}]})", gemini},
        {R"({"models":[{"name":"models/a","inputTokenLimit":1.5}]})", gemini},
    });
    const std::string vertex = "Failed to decode VertexModelsResponse: ";
    // supportedActions must be an object when present, so an array of the same names fails. A
    // versionId does not make up for a missing name.
    expectDecoding<VertexModelsResponse>({
        {"{}", std::nullopt},
        // Whatever stands under an action name is fine; only the names count.
        {R"({"publisherModels":[{"name":"p","supportedActions":{"a":[1],"b":"x","c":null,"d":{}}}]})", std::nullopt},
        {R"({"publisherModels":[{"name":"p","supportedActions":["a"]}]})", vertex},
        {R"({"publisherModels":[{"versionId":"001"}]})", vertex},
    });
    const std::string openai = "Failed to decode OpenAIModelsResponse: ";
    // Unlike the Gemini and Vertex lists, data is required here: "{}" fails while an empty array
    // passes. Within an entry, id is required and created must be a number when given.
    expectDecoding<OpenAIModelsResponse>({
        {R"({"data":[]})", std::nullopt},
        {R"({"data":[{"id":"gpt-4o","object":"model","created":1715367049,"owned_by":"system"}]})", std::nullopt},
        {"{}", openai},
        {R"({"data":[{"object":"model"}]})", openai},
        {R"({"data":[{"id":"a","created":"yesterday"}]})", openai},
    });
    const std::string wavespeed = "Failed to decode WavespeedModelsResponse: ";
    // An entry needs both model_id and name, while code, message and the list may be absent.
    expectDecoding<WavespeedModelsResponse>({
        {"{}", std::nullopt},
        {R"({"code":200,"message":"ok","data":[{"model_id":"m","name":"M"}]})", std::nullopt},
        {R"({"data":[{"model_id":"m"}]})", wavespeed},
        {R"({"data":[{"model_id":"m","name":"M","base_price":"cheap"}]})", wavespeed},
    });
}

TEST(ProviderRecordsTest, AccountRepliesDecodeByTheirPresenceRules) {
    const std::string balance = "Failed to decode WavespeedResponse<WavespeedBalanceData>: ";
    // The balance sits inside the data envelope, so a bare {"balance":12.5} fails for want of
    // data. A whole number such as 12 is accepted for it, but the text "12.5" is not converted.
    expectDecoding<WavespeedResponse<WavespeedBalanceData>>({
        {R"({"code":200,"data":{"balance":12.5}})", std::nullopt},
        {R"({"data":{"balance":12}})", std::nullopt},
        {R"({"data":{"balance":"12.5"}})", balance},
        {R"({"balance":12.5})", balance},
    });
    const std::string organization = "Failed to decode RunwayOrganizationResponse: ";
    // tier and creditBalance are both required, though an empty tier object is enough. A null
    // usage counts as absent. Credits may have a fraction, as in 10.5, but a generation count of
    // 1.5 is refused.
    expectDecoding<RunwayOrganizationResponse>({
        {R"({"tier":{},"creditBalance":10,"usage":null})", std::nullopt},
        {R"({"tier":{"maxMonthlyCreditSpend":500,"models":{"gen4":{"maxDailyGenerations":50}}},)"
         R"("creditBalance":10.5,"usage":{"models":{"gen4":{"dailyGenerations":3}}}})",
         std::nullopt},
        {R"({"creditBalance":10})", organization},
        {R"({"tier":{}})", organization},
        {R"({"tier":{"models":{"gen4":{"maxDailyGenerations":1.5}}},"creditBalance":1})", organization},
    });

    // The tables above only tell success from failure; this reply is checked for the values that
    // land in the fields.
    const auto decoded = HTTP::decodeJSON<RunwayOrganizationResponse>(
        R"({"tier":{"maxMonthlyCreditSpend":500,"models":{"gen4":{"maxConcurrentGenerations":2}}},"creditBalance":10.5})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->creditBalance, 10.5);
    EXPECT_EQ(decoded->tier.maxMonthlyCreditSpend, 500.0);
    // Dereferencing models relies on the reply having a models object under tier; at() throws if
    // the key "gen4" was lost.
    EXPECT_EQ(decoded->tier.models->at("gen4").maxConcurrentGenerations, 2);
    EXPECT_FALSE(decoded->usage.has_value());
}

TEST(ProviderRecordsTest, ModelEntriesBecomeModelInfo) {
    // Three entries cover the cases of the mapping: no display name, most members set, and a
    // display name with little else.
    const auto gemini = HTTP::decodeJSON<GeminiModelsResponse>(
        R"({"models":[{"name":"models/embedding-001"},)"
        R"({"name":"models/gemini-2.5-flash","displayName":"Gemini 2.5 Flash","version":"001",)"
        R"("inputTokenLimit":1048576,"supportedGenerationMethods":["generateContent","countTokens"]},)"
        R"({"name":"models/x","displayName":"X"}]})");
    ASSERT_TRUE(gemini.has_value());
    // The result is optional for Gemini alone of the four providers: an entry without a display
    // name gives no ModelInfo, so callers must check before using it.
    EXPECT_FALSE(gemini->models->at(0).modelInfo().has_value()) << "no display name, left out";
    // ModelInfo is filled by position, so the nullopt entries hold places that the reply gave no
    // value for. Reordering its fields would break this comparison.
    EXPECT_EQ(gemini->models->at(1).modelInfo(), (ModelInfo{"models/gemini-2.5-flash",
                                                            "Gemini 2.5 Flash",
                                                            std::nullopt,
                                                            "001",
                                                            1048576,
                                                            std::nullopt,
                                                            {"generateContent", "countTokens"}}));
    // An entry without supportedGenerationMethods gets an empty list, not a missing one.
    EXPECT_EQ(gemini->models->at(2).modelInfo()->supportedMethods, std::vector<std::string>{});

    const auto vertex = HTTP::decodeJSON<VertexModelsResponse>(
        R"({"publisherModels":[{"name":"publishers/google/models/gemini-x","versionId":"002","description":"d",)"
        R"("supportedActions":{"openGenie":{},"deploy":{}}},)"
        R"({"name":"publishers/google/models/imagen","openSourceCategory":"PROPRIETARY"}]})");
    ASSERT_TRUE(vertex.has_value());
    const ModelInfo first = vertex->publisherModels->at(0).modelInfo();
    EXPECT_EQ(first.name, "publishers/google/models/gemini-x");
    // With no openSourceCategory in the entry, the display name is the last part of the resource
    // path.
    EXPECT_EQ(first.displayName, "gemini-x");
    EXPECT_EQ(first.description, "d");
    EXPECT_EQ(first.version, "002");
    // The action names come from the keys of a JSON object, so they are compared as sets and their
    // order is left open.
    EXPECT_EQ(std::set<std::string>(first.supportedMethods.begin(), first.supportedMethods.end()),
              (std::set<std::string>{"openGenie", "deploy"}));
    // When openSourceCategory is given it wins over the last path part, which would have been
    // "imagen".
    EXPECT_EQ(vertex->publisherModels->at(1).modelInfo().displayName, "PROPRIETARY");
    EXPECT_TRUE(vertex->publisherModels->at(1).modelInfo().supportedMethods.empty());

    const auto openai =
        HTTP::decodeJSON<OpenAIModelsResponse>(R"({"data":[{"id":"gpt-4o","owned_by":"system"},{"id":"dall-e-3"}]})");
    ASSERT_TRUE(openai.has_value());
    // The id serves as both name and display name, and owned_by is turned into the description
    // text.
    EXPECT_EQ(openai->data[0].modelInfo(),
              (ModelInfo{"gpt-4o", "gpt-4o", "Owned by: system", std::nullopt, std::nullopt, std::nullopt, {}}));
    // Without owned_by there is no description at all, rather than an "Owned by: " with nothing
    // after it.
    EXPECT_EQ(openai->data[1].modelInfo().description, std::nullopt);

    const auto wavespeed = HTTP::decodeJSON<WavespeedModelsResponse>(
        R"({"data":[{"model_id":"m","name":"M","type":"image","base_price":0.03},{"model_id":"n","name":"N"}]})");
    ASSERT_TRUE(wavespeed.has_value());
    // The type becomes the single supported method, and base_price has no place in the result.
    EXPECT_EQ(wavespeed->data->at(0).modelInfo(),
              (ModelInfo{"m", "M", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"image"}}));
    // Without a type the list is empty, not a list holding an empty string.
    EXPECT_TRUE(wavespeed->data->at(1).modelInfo().supportedMethods.empty());
}

}  // namespace
}  // namespace tolms
