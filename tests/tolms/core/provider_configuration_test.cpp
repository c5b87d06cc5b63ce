#include "tolms/core/provider_configuration.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_set>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

namespace tolms {
namespace {

using tamsel::platform::JsonError;
using tamsel::platform::jsonOf;
using tamsel::platform::JsonValue;
using tamsel::platform::parseJson;
using tamsel::platform::readJson;

TEST(ProviderTypeTest, RawValuesAndJson) {
    const std::string_view raws[] = {"gemini", "vertex", "wavespeed", "openai", "runway", "freepik"};
    ASSERT_EQ(ProviderType::allCases().size(), std::size(raws));
    EXPECT_EQ(tamsel::platform::allCases<ProviderType>(), ProviderType::allCases());
    for (std::size_t i = 0; i < std::size(raws); ++i) {
        const ProviderType type = ProviderType::allCases()[i];
        EXPECT_EQ(rawValue(type), raws[i]);
        EXPECT_EQ(tamsel::platform::rawValue(type), raws[i]);
        EXPECT_EQ(fromRawValue<ProviderType>(raws[i]), type);
        const auto json = tamsel::platform::jsonValueOf<nlohmann::json>(type);
        EXPECT_EQ(json, raws[i]);
        EXPECT_EQ(ProviderType::fromJson(JsonValue(json)), type);
        EXPECT_EQ(std::hash<ProviderType>{}(type), std::hash<std::string_view>{}(raws[i]));
    }
    for (std::string_view bad : {"Gemini", "google", "", "GEMINI"}) {
        EXPECT_FALSE(fromRawValue<ProviderType>(bad)) << bad;
    }
    const nlohmann::json capital = "Gemini";
    const auto decoded = ProviderType::fromJson(JsonValue(capital));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, JsonError::Kind::invalidValue);
    EXPECT_EQ(decoded.error().detail, "Cannot initialize ProviderType from invalid String value Gemini");
    const nlohmann::json number = 1;
    EXPECT_EQ(ProviderType::fromJson(JsonValue(number)).error().kind, JsonError::Kind::wrongType);
}

TEST(ProviderConfigurationTest, KeySourceWinsUnlessItHasNoKey) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::function<std::optional<std::string>()> source;
        std::optional<std::string> resolved;
    };
    const Case cases[] = {
        {"source wins", "stored", [] { return std::optional<std::string>("fresh"); }, "fresh"},
        {"source without key", "stored", [] { return std::optional<std::string>(); }, "stored"},
        {"empty text is a key", "stored", [] { return std::optional<std::string>(""); }, ""},
        {"only stored", "stored", nullptr, "stored"},
        {"neither", std::nullopt, nullptr, std::nullopt},
        {"source only", std::nullopt, [] { return std::optional<std::string>("k"); }, "k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProviderConfiguration configuration{c.stored, c.source, std::nullopt, 300.0, 3};
        EXPECT_EQ(configuration.resolvedAPIKey(), c.resolved);
    }
}

TEST(ProviderConfigurationTest, KeySourceIsAskedAtEveryResolution) {
    std::atomic<int> calls{0};
    const ProviderConfiguration configuration{
        "stored", [&] { return std::optional<std::string>("key-" + std::to_string(++calls)); },
        URL::parse("https://example.invalid/v1"), 600.0, 3};
    EXPECT_EQ(configuration.resolvedAPIKey(), "key-1");
    EXPECT_EQ(configuration.resolvedAPIKey(), "key-2");
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] { EXPECT_TRUE(configuration.resolvedAPIKey()); });
    }
    threads.clear();
    EXPECT_EQ(calls.load(), 6);
}

struct SoraLikeParameters {
    std::string aspectRatio;
    int seconds = 0;
};
struct OtherParameters {
    int seed = 0;
};

TEST(GenerationOptionsTest, SharedDefault) {
    const GenerationOptions& options = GenerationOptions::defaultOptions();
    EXPECT_EQ(&options, &GenerationOptions::defaultOptions());
    EXPECT_FALSE(options.outputDirectory);
    EXPECT_FALSE(options.preferredImageFormat);
    EXPECT_FALSE(options.preferredVideoFormat);
    EXPECT_FALSE(options.preferredAudioFormat);
    EXPECT_FALSE(options.timeout);
    EXPECT_EQ(options.maxRetries, 3);
    EXPECT_EQ(options.pollingInterval, 2.0);
    EXPECT_FALSE(options.modelParameters);
    EXPECT_EQ(options.outputFilePrefix, "output");
}

TEST(GenerationOptionsTest, ParametersComeBackOnlyAsTheirOwnType) {
    GenerationOptions options;
    options.preferredImageFormat = ImageFormat::png;
    EXPECT_FALSE(options.parameters<SoraLikeParameters>());

    options.modelParameters = SoraLikeParameters{"16:9", 8};
    const auto parameters = options.parameters<SoraLikeParameters>();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->aspectRatio, "16:9");
    EXPECT_EQ(parameters->seconds, 8);
    EXPECT_FALSE(options.parameters<OtherParameters>());
    EXPECT_FALSE(options.parameters<int>());

    // Copies share the boxed record; reading does not change it.
    const GenerationOptions copy = options;
    EXPECT_EQ(copy.parameters<SoraLikeParameters>()->seconds, 8);
    EXPECT_EQ(options.parameters<SoraLikeParameters>()->seconds, 8);
}

TEST(TaskStatusTest, TerminalStates) {
    EXPECT_FALSE(TaskStatus::pending().isTerminal());
    EXPECT_FALSE(TaskStatus::processing().isTerminal());
    EXPECT_FALSE(TaskStatus::processing(0.5).isTerminal());
    EXPECT_TRUE(TaskStatus::completed({}).isTerminal());
    EXPECT_TRUE(TaskStatus::failed("boom").isTerminal());
    EXPECT_TRUE(TaskStatus::cancelled().isTerminal());
}

TEST(TaskStatusTest, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(TaskStatus::processing(0.5), TaskStatus::processing());
    EXPECT_EQ(TaskStatus::processing(0.5), TaskStatus::processing(0.5));
    EXPECT_EQ(TaskStatus::processing(), TaskStatus::processing());
    EXPECT_NE(TaskStatus::processing(nan), TaskStatus::processing(nan));
    EXPECT_EQ(TaskStatus::pending(), TaskStatus::pending());
    EXPECT_NE(TaskStatus::pending(), TaskStatus::cancelled());
    EXPECT_EQ(TaskStatus::failed("a"), TaskStatus::failed("a"));
    EXPECT_NE(TaskStatus::failed("a"), TaskStatus::failed("b"));

    const TaskCompletedResponse outputs{
        {ProviderResponse::url(*URL::parse("https://x.invalid/a.png")), ProviderResponse::base64("QUJD")}};
    EXPECT_EQ(TaskStatus::completed(outputs), TaskStatus::completed(outputs));
    const TaskCompletedResponse reordered{{outputs.outputs[1], outputs.outputs[0]}};
    EXPECT_NE(TaskStatus::completed(outputs), TaskStatus::completed(reordered));

    // The same text as bytes, base64 or URL are three different answers.
    EXPECT_NE(ProviderResponse::immediate("abc"), ProviderResponse::base64("abc"));
    EXPECT_NE(ProviderResponse::base64("https://x.invalid/"), ProviderResponse::url(*URL::parse("https://x.invalid/")));
    EXPECT_EQ(ProviderResponse::immediate(std::string("\0\1", 2)), ProviderResponse::immediate(std::string("\0\1", 2)));
}

TEST(ModelInfoTest, IdDropsOneLeadingModelsPrefix) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"models/gemini-2.5-flash", "gemini-2.5-flash"},
        {"gpt-4o", "gpt-4o"},
        {"Models/gemini", "Models/gemini"},
        {"models/", ""},
        {"models/models/a", "models/a"},
        {"my-models/a", "my-models/a"},
    };
    for (const auto& [name, id] : cases) {
        EXPECT_EQ((ModelInfo{std::string(name), "D", {}, {}, {}, {}, {}}.id()), id);
    }
}

TEST(ModelInfoTest, JsonForm) {
    const ModelInfo full{"models/gemini-2.5-flash",         "Gemini 2.5 Flash", "Fast", "2.5", 1048576, 65536,
                         {"generateContent", "countTokens"}};
    EXPECT_EQ(jsonOf(full).dump(), R"({"name":"models/gemini-2.5-flash","displayName":"Gemini 2.5 Flash",)"
                                   R"("description":"Fast","version":"2.5","inputTokenLimit":1048576,)"
                                   R"("outputTokenLimit":65536,"supportedMethods":["generateContent","countTokens"]})");
    const auto back = readJson<ModelInfo>(JsonValue(nlohmann::json(jsonOf(full))));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);

    const ModelInfo bare{"gpt-4o", "GPT-4o", {}, {}, {}, {}, {}};
    EXPECT_EQ(jsonOf(bare).dump(), R"({"name":"gpt-4o","displayName":"GPT-4o","supportedMethods":[]})");
}

TEST(ModelInfoTest, DecodingNullsUnknownKeysAndFailures) {
    const auto lenient = parseJson(R"({"name":"m","displayName":"M","description":null,"version":null,"extra":[1,2],)"
                                   R"("supportedMethods":["a"]})");
    ASSERT_TRUE(lenient);
    const auto decoded = readJson<ModelInfo>(JsonValue(*lenient));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->description);
    EXPECT_FALSE(decoded->version);
    EXPECT_EQ(decoded->supportedMethods, std::vector<std::string>{"a"});

    struct Case {
        std::string_view text;
        JsonError::Kind kind;
        std::string_view path;
    };
    const Case cases[] = {
        {R"({"name":"m","displayName":"M"})", JsonError::Kind::missing, "supportedMethods"},
        {R"({"displayName":"M","supportedMethods":[]})", JsonError::Kind::missing, "name"},
        {R"({"name":"m","displayName":3,"supportedMethods":[]})", JsonError::Kind::wrongType, "displayName"},
        {R"({"name":"m","displayName":"M","supportedMethods":["a",1]})", JsonError::Kind::wrongType,
         "supportedMethods[1]"},
        {R"({"name":"m","displayName":"M","inputTokenLimit":1.5,"supportedMethods":[]})", JsonError::Kind::notIntegral,
         "inputTokenLimit"},
        {R"({"name":"m","displayName":"M","version":2,"supportedMethods":[]})", JsonError::Kind::wrongType, "version"},
        {R"(["m"])", JsonError::Kind::wrongType, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = parseJson(c.text);
        ASSERT_TRUE(document);
        const auto info = readJson<ModelInfo>(JsonValue(*document));
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().kind, c.kind);
        EXPECT_EQ(info.error().path, c.path);
    }
}

}  // namespace
}  // namespace tolms
