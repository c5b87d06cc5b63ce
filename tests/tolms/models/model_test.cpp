/*
 * Defines three small models and uses them to check what the model base classes supply. Each
 * nested struct in a CatalogueModel describes the model for one provider, and the base turns it
 * into a provider configuration, a rate card and a request builder. One model has every
 * representation written, one leaves some pending, and one derives from Model directly to show its
 * defaults. The tests ask a model for its configuration, build requests from input bundles and
 * compare endpoints, bodies and prices. The last test covers the conversion of durations to whole
 * seconds.
 */
#include "tolms/models/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "platform/json_record.hpp"

using namespace tolms;

namespace {

// The request body shared by the test models. An empty images value is left out of the JSON
// altogether, so a text-only body has just the prompt.
struct PromptBody {
    std::string prompt;
    std::optional<std::int64_t> images;
    // Found through the type tag passed as argument; the order of the tuple is the order of the
    // keys in the JSON the tests compare.
    friend constexpr auto jsonFields(std::type_identity<PromptBody>) {
        using tamsel::platform::field;
        return std::tuple{field("prompt", &PromptBody::prompt), field("images", &PromptBody::images)};
    }
};

// A card with a single rate, charged per output image, which is enough for comparing whole cards.
PriceQuote::RateCard card(std::string currency, double price) {
    return {std::move(currency), {PriceQuote::Rate(PriceQuote::Unit::outputImages, price, 1)}};
}

// A small image model that runs on the Gemini API (the body alone) and on Wavespeed (the model
// picks its route from the inputs).
class SketchModel final : public CatalogueModel<SketchModel> {
public:
    // Supplies only a body, so the endpoint is taken from remoteModelId. Images in the input are
    // ignored: the body's count is left empty even for a bundle that has some.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI> {
        using RequestBody = PromptBody;
        static std::string remoteModelId() { return "sketch-001"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) { return card("USD", 0.04); }
        static PromptBody makeRequestBody(const InputBundle& input, const GenerationOptions&) {
            return {input.concatenatedText(), std::nullopt};
        }
    };
    // Builds the whole request, endpoint included, so remoteModelId identifies the model but is
    // not itself a route that gets called.
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = PromptBody;
        static std::string remoteModelId() { return "acme/sketch"; }
        static std::optional<InputMode> inputMode() { return std::nullopt; }
        // The price comes from the options when they hold a double and falls back to 0.03 when
        // they are empty or hold another type, which lets a test see whether the options arrive.
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            return card("USD", options.parameters<double>().value_or(0.03));
        }
        static ProviderRequest<PromptBody> makeRequest(const InputBundle& input, const GenerationOptions&) {
            // One test chooses both route and body. A bundle with one image gives
            // "acme/sketch/edit" and a count of 1; one without gives "acme/sketch/text-to-image"
            // and no count.
            const bool edit = input.hasImages();
            return {
                edit ? "acme/sketch/edit" : "acme/sketch/text-to-image",
                {input.concatenatedText(),
                 edit ? std::optional<std::int64_t>(static_cast<std::int64_t>(input.images.size())) : std::nullopt}};
        }
    };

    // Uses three different strings for the model id, the request endpoint and the poll path, so a
    // mix-up between them would show. It also prices in credits, not dollars.
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = PromptBody;
        static std::string remoteModelId() { return "sketch-fp"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) { return card("credits", 5); }
        static std::optional<std::string> pollPath() { return "v1/ai/sketch"; }
        static ProviderRequest<PromptBody> makeRequest(const InputBundle& input, const GenerationOptions&) {
            return {"v1/ai/text-to-image/sketch", {input.concatenatedText(), std::nullopt}};
        }
    };

    // The provider set at the end has to name exactly the providers that have a nested struct
    // above, and the first alias has to equal the id; tests below check both.
    SketchModel()
        : CatalogueModel({"sketch",
                          "Sketch",
                          "1",
                          "sketch",
                          {"sketch", "sketchy"},
                          {ProviderType::gemini, ProviderType::wavespeed, ProviderType::freepik}}) {}

    const InputConstraints& inputConstraints() const override {
        // A function-local static, so the returned reference stays valid after the call and is
        // shared by all instances. Between zero and two images may come with the text.
        static const InputConstraints inputs{{InputElement::text(), InputElement::images(CountRange(0, 2))}};
        return inputs;
    }
    const OutputConstraints& outputConstraints() const override {
        static const OutputConstraints outputs{{OutputElement::image()}};
        return outputs;
    }
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions&) const override {
        return PriceUsage::imageUsage(input, 1);
    }
};

// Two texts, which concatenatedText joins with a newline into "a cat\nin a hat". The model's
// validate would refuse this bundle, as it takes one text, yet buildRequest accepts it: building
// does not validate.
const InputBundle kTextOnly{.texts = {"a cat", "in a hat"}};
const InputBundle kWithImage{.texts = {"a cat"}, .images = {PipelineInput::imageData("x", ImageFormat::png)}};

}  // namespace

// Walks through every provider type, so a configuration or rate card for a provider outside the
// compatible set fails as surely as a missing one.
TEST(ModelTest, ConfigurationsExistExactlyForTheCompatibleProviders) {
    const SketchModel model;
    EXPECT_EQ(SketchModel::representedProviders(), model.compatibleProviders());
    for (ProviderType provider : ProviderType::allCases()) {
        const bool compatible = model.compatibleProviders().contains(provider);
        EXPECT_EQ(model.providerConfig(provider).has_value(), compatible) << rawValue(provider);
        EXPECT_EQ(model.rateCard(provider, {}).has_value(), compatible) << rawValue(provider);
    }
    EXPECT_TRUE(GeminiAPIRepresentable<SketchModel>);
    EXPECT_TRUE(WavespeedRepresentable<SketchModel>);
    // False because the model has no nested Vertex struct; the other three concepts find theirs.
    EXPECT_FALSE(VertexRepresentable<SketchModel>);
    EXPECT_TRUE(FreepikRepresentable<SketchModel>);
    EXPECT_EQ(model.freepikPollPath(), "v1/ai/sketch");
    EXPECT_EQ(model.rateCard(ProviderType::freepik, {})->currency, "credits");
    EXPECT_EQ(model.providerConfig(ProviderType::freepik)->inputMode(), InputMode::url);
}

TEST(ModelTest, BodyRepresentationsAddressTheRemoteModelId) {
    const auto config = SketchModel().providerConfig(ProviderType::gemini);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->modelId(), "sketch-001");
    EXPECT_EQ(config->inputMode(), InputMode::data);
    // Both bundles must give the same endpoint, since a body representation has no say in the
    // route.
    for (const InputBundle& bundle : {kTextOnly, kWithImage}) {
        const AnyProviderRequest request = config->buildRequest(bundle, {});
        EXPECT_EQ(request.endpoint, config->modelId());
        // get returns null when the stored body has another type, so this checks the type before
        // the next line reads through the pointer.
        ASSERT_NE(request.body.get<PromptBody>(), nullptr);
        EXPECT_EQ(request.body.get<PromptBody>()->prompt, bundle.concatenatedText());
    }
    EXPECT_EQ(tamsel::platform::jsonValueOf(config->buildRequest(kTextOnly, {}).body).dump(),
              R"({"prompt":"a cat\nin a hat"})");
}

// The same configuration is used for both bundles, so the change of endpoint can come only from
// the inputs.
TEST(ModelTest, RequestRepresentationsChooseTheirEndpointFromTheInputs) {
    const auto config = SketchModel().providerConfig(ProviderType::wavespeed);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->modelId(), "acme/sketch");
    EXPECT_FALSE(config->inputMode());
    EXPECT_EQ(config->buildRequest(kTextOnly, {}).endpoint, "acme/sketch/text-to-image");
    const AnyProviderRequest edit = config->buildRequest(kWithImage, {});
    EXPECT_EQ(edit.endpoint, "acme/sketch/edit");
    EXPECT_EQ(tamsel::platform::jsonValueOf(edit.body).dump(), R"({"prompt":"a cat","images":1})");
}

TEST(ModelTest, BuildingTwiceGivesEqualRequests) {
    const SketchModel model;
    for (ProviderType provider : model.compatibleProviders()) {
        // The configuration is fetched anew for each build, so equality shows that neither
        // fetching nor building leaves state behind. Bodies are compared through their JSON form.
        const auto first = model.providerConfig(provider)->buildRequest(kWithImage, {});
        const auto second = model.providerConfig(provider)->buildRequest(kWithImage, {});
        EXPECT_EQ(first.endpoint, second.endpoint);
        EXPECT_EQ(tamsel::platform::jsonValueOf(first.body), tamsel::platform::jsonValueOf(second.body));
    }
}

TEST(ModelTest, RateCardsReadTheOptions) {
    const SketchModel model;
    EXPECT_EQ(model.rateCard(ProviderType::wavespeed, {}), card("USD", 0.03));
    GenerationOptions options;
    // Stored as a double, the type the Wavespeed rate card asks for; the string set further down
    // is not converted.
    options.modelParameters = 0.05;
    EXPECT_EQ(model.rateCard(ProviderType::wavespeed, options), card("USD", 0.05));
    // Parameters of another type count as none.
    options.modelParameters = std::string("cheap");
    EXPECT_EQ(model.rateCard(ProviderType::wavespeed, options), card("USD", 0.03));
}

TEST(ModelTest, IdentityCapabilitiesAndValidation) {
    const SketchModel model;
    EXPECT_EQ(model.id(), "sketch");
    EXPECT_EQ(model.aliases().front(), model.id());
    EXPECT_FALSE(model.remark());
    // Images are optional in the input constraints, so accepting them adds no image-to-image
    // entry.
    EXPECT_EQ(model.capabilities(), std::vector<std::string>{"text-to-image"});

    // A successful validate returns the bundle itself, and comparing with the plain value fails if
    // an error comes back instead.
    EXPECT_EQ(model.validate(kWithImage), kWithImage);
    // Refused for its two texts: the missing image is allowed, as the image count starts at zero.
    const auto refused = model.validate(InputBundle{.texts = {"a", "b"}});
    ASSERT_FALSE(refused);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(refused.error().message().rfind("Missing required input: Model 'Sketch' expected ", 0), 0u)
        << refused.error().message();
}

namespace {

// A model type that declares no aliases of its own and makes videos from text or a first frame.
class BareVideoModel final : public Model {
public:
    // The alias list is not overridden, so this id is also the only alias the model reports.
    std::string id() const override { return "bare-video"; }
    std::string name() const override { return "Bare Video"; }
    std::string version() const override { return "1"; }
    std::string modelIdentifier() const override { return "bare_video"; }
    const InputConstraints& inputConstraints() const override {
        // Two alternative sets of inputs, not one set with an optional part: text alone, or text
        // together with an image. Each gives rise to a capability of its own.
        static const InputConstraints inputs{{InputElement::text()}, {InputElement::text(), InputElement::image()}};
        return inputs;
    }
    const OutputConstraints& outputConstraints() const override {
        static const OutputConstraints outputs{{OutputElement::video()}};
        return outputs;
    }
    std::set<ProviderType> compatibleProviders() const override { return {ProviderType::wavespeed}; }
};

}  // namespace

TEST(ModelTest, DefaultsOfAModelWithoutItsOwnLists) {
    const BareVideoModel model;
    EXPECT_EQ(model.aliases(), std::vector<std::string>{"bare-video"});
    EXPECT_FALSE(model.remark());
    // The expected list is alphabetical, although the constraints put the text-only set first.
    EXPECT_EQ(model.capabilities(), (std::vector<std::string>{"image-to-video", "text-to-video"}));
}

namespace {

// A model whose Vertex representation is written and whose Gemini API one is still pending.
class HalfWrittenModel final : public CatalogueModel<HalfWrittenModel> {
public:
    // The pending base stands in for the body type, the builder and the rate card, which is why
    // none appear here. The remote id is still needed, because it serves as the endpoint.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI>, PendingRepresentation<GeminiAPI> {
        static std::string remoteModelId() { return "half-preview"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
    };
    // Declares no input mode, so its configuration reports none.
    struct Vertex : BodyRepresentationBase<Vertex> {
        using RequestBody = PromptBody;
        static std::string remoteModelId() { return "half-001"; }
        // Written without a currency: the dispatch gives the provider's.
        static PriceQuote::RateCard rateCard(const GenerationOptions&) { return card("", 0.25); }
        static PromptBody makeRequestBody(const InputBundle& input, const GenerationOptions&) {
            return {input.concatenatedText(), std::nullopt};
        }
    };
    // The barest form, with a remote id alone; the input mode and the poll path both read as
    // empty.
    struct Freepik : RequestRepresentationBase<Freepik>, PendingRepresentation<Freepik> {
        static std::string remoteModelId() { return "half-fp"; }
    };

    // Pending providers are listed along with the written one, because they count as represented.
    HalfWrittenModel()
        : CatalogueModel({"half",
                          "Half",
                          "1",
                          "half",
                          {"half"},
                          {ProviderType::gemini, ProviderType::vertex, ProviderType::freepik}}) {}

    const InputConstraints& inputConstraints() const override {
        static const InputConstraints inputs;
        return inputs;
    }
    const OutputConstraints& outputConstraints() const override {
        static const OutputConstraints outputs;
        return outputs;
    }
    // Empty usage will do here, as the tests read only rate cards from this model.
    PriceUsage estimatedUsage(const InputBundle&, const GenerationOptions&) const override {
        return PriceUsage::empty();
    }
};

}  // namespace

TEST(ModelTest, PendingRepresentationsAreConfiguredButBuildNothingAndPriceNothing) {
    const HalfWrittenModel model;
    // Pending or not, a nested struct makes its provider represented, so this set matches the
    // compatible one.
    EXPECT_EQ(HalfWrittenModel::representedProviders(), model.compatibleProviders());
    EXPECT_TRUE(GeminiAPIRepresentable<HalfWrittenModel>);
    EXPECT_TRUE(FreepikRepresentable<HalfWrittenModel>);

    for (ProviderType provider : {ProviderType::gemini, ProviderType::freepik}) {
        const auto config = model.providerConfig(provider);
        ASSERT_TRUE(config) << rawValue(provider);
        // Building for a pending provider succeeds and gives a placeholder body that turns into
        // JSON null. A caller cannot rely on a failure here; the body's type or the absent rate
        // card shows the state.
        const AnyProviderRequest request = config->buildRequest(kWithImage, {});
        EXPECT_EQ(request.endpoint, config->modelId());
        EXPECT_NE(request.body.get<PendingRequestBody>(), nullptr);
        EXPECT_TRUE(tamsel::platform::jsonValueOf(request.body).is_null());
        EXPECT_FALSE(model.rateCard(provider, {})) << rawValue(provider);
    }
    EXPECT_EQ(model.providerConfig(ProviderType::gemini)->inputMode(), InputMode::data);
    EXPECT_FALSE(model.providerConfig(ProviderType::freepik)->inputMode());
    EXPECT_FALSE(model.freepikPollPath());

    // The card was written with an empty currency, and it comes back with Vertex's "USD" filled
    // in.
    EXPECT_EQ(model.rateCard(ProviderType::vertex, {}), card("USD", 0.25));
    EXPECT_FALSE(model.providerConfig(ProviderType::vertex)->inputMode());
    // Asks for the body by its type, so the prompt can be read without going through an
    // AnyProviderRequest.
    EXPECT_EQ(model.providerConfig(ProviderType::vertex)->buildRequestBody<PromptBody>(kTextOnly, {})->prompt,
              "a cat\nin a hat");
}

// In C++ converting a double that does not fit the integer type is undefined, so out-of-range
// values have to be caught before the cast. They are held at the nearest limit, while NaN, which
// has no nearest limit, gives no value.
TEST(ModelTest, WholeSecondsTruncateTowardZeroAndNeverTrap) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> seconds;
        std::optional<std::int64_t> expected;
    };
    // The last two rows mark the upper edge. Doubles just below 2^63 are 1024 apart, so
    // 9223372036854774784 still converts exactly, while 2^63 itself is one more than the largest
    // integer and is held at that. Truncation shows in -7.9, which becomes -7 and not -8.
    const Case cases[] = {
        {5.0, 5},
        {5.9, 5},
        {-0.5, 0},
        {-7.9, -7},
        {std::nullopt, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {1e30, most},
        {infinity, most},
        {-infinity, least},
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {9223372036854775808.0, most},
    };
    for (const Case& c : cases) {
        // The -1.0 is printed only in a failure message, for the row without a duration; it is not
        // an input.
        EXPECT_EQ(wholeSeconds(c.seconds), c.expected) << (c.seconds ? *c.seconds : -1.0);
    }
}
