/*
 * Builds Gemini and Veo steps from small lists of input items and compares what they would send
 * with expected JSON. In the request tests, make checks the items and returns a step or an error,
 * interaction turns the images into parts through the converter passed to it, and requestOf
 * reduces the outcome to a model name and a body. An error can therefore come from two places: the
 * number of images is judged in make, an image that cannot be converted only in interaction. One
 * test needs no step at all and compares the static output sizes and input rules.
 */
#include "clients/google/gemini_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64.hpp"
#include "platform/json_record.hpp"

namespace tamsel::clients {
namespace {

using records::Ruck;
using records::Tolm;
using records::TolmsSpecification;

// Texts and images both keep their content in dataRef: the plain words for a text, a whole data
// URL for an image. The id is random, so two items with the same content still differ.
Tolm item(Tolm::Kind kind, std::string dataRef) {
    Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    return tolm;
}
Tolm text(std::string value) {
    return item(Tolm::Kind::text, std::move(value));
}
// An image whose data URL holds `bytes`; no bytes make an image that cannot be read.
Tolm image(const std::string& mimeType, const std::string& bytes) {
    return item(Tolm::Kind::image, "data:" + mimeType + ";base64," + platform::base64Encode(bytes));
}

// Stands in for the jobs' conversion: the bytes of a data URL, the unreadable ones left out.
std::vector<records::ImagePart> convert(const std::vector<Tolm>& items) {
    std::vector<records::ImagePart> parts;
    for (const Tolm& tolm : items) {
        // The MIME type lies between "data:", which is 5 characters long, and the first semicolon.
        // In "data:image/png;base64,..." the semicolon is at 14, so substr(5, 9) gives
        // "image/png". A text without a comma makes rfind return npos, and npos + 1 wraps to 0, so
        // the whole text goes to the decoder; the check of the kind below drops it whatever comes
        // out.
        const std::size_t semicolon = tolm.dataRef.find(';');
        const std::size_t comma = tolm.dataRef.rfind(',');
        auto bytes = platform::base64DecodeToString(tolm.dataRef.substr(comma + 1));
        // The kind has to be tested as well as the bytes, since a plain text may happen to be
        // valid Base64. An image made with no bytes has nothing after its comma and is skipped
        // here, which is how the tests get an image that cannot be read.
        if (tolm.kind != Tolm::Kind::image || !bytes || bytes->empty()) {
            continue;
        }
        // The number comes from the parts kept so far, so a skipped item leaves no gap: the first
        // readable image is img1 even when a text or an unreadable image stands before it.
        parts.push_back({"img" + std::to_string(parts.size() + 1), "img.bin", tolm.dataRef.substr(5, semicolon - 5),
                         std::move(*bytes)});
    }
    return parts;
}

// Ordered JSON compares its keys in order, plain JSON does not. Writing the body out and parsing
// it again gives plain JSON, so the expected texts may list their keys in any order.
template <class Body>
nlohmann::json wire(const Body& body) {
    const nlohmann::ordered_json json = tamsel::platform::jsonValueOf(body);
    return nlohmann::json::parse(json.dump());
}

// Runs the step's interaction with convert and returns the model and the body of whichever request
// kind it holds. It is meant for steps that succeed; the tests for refusals call interaction
// themselves and look at the error.
template <class Step>
std::pair<std::string, nlohmann::json> requestOf(const Step& step) {
    const auto interaction = step.interaction(convert);
    EXPECT_TRUE(interaction.has_value());
    if (const auto* generate = std::get_if<GeminiAPIInteractions::GenerateContent>(&*interaction)) {
        return {generate->model, wire(generate->body)};
    }
    // With GenerateContent ruled out this must be a PredictLongRunning; std::get throws if it is
    // not, which ends the test as a failure.
    const auto& predict = std::get<GeminiAPIInteractions::PredictLongRunning>(*interaction);
    return {predict.model, wire(predict.body)};
}

// Encoded from the same bytes that most image items here are given, so it can be put straight into
// the expected JSON. Change the bytes in both places together.
const std::string kPng = platform::base64Encode(std::string("png-bytes"));

// The items mix texts, a readable image and an unreadable one, so a single list shows three rules:
// the texts are joined into one prompt, that prompt comes before the images whatever the input
// order, and an unreadable image is left out without an error. The Veo steps treat that last case
// differently and refuse.
TEST(GeminiStepsTest, GenerateContentStepsSendThePromptFirstThenTheImages) {
    const StepSettings settings{.imageRatio = GeminiImageRatio::r4x5};
    const std::vector<Tolm> items = {text("A"), image("image/png", "png-bytes"), image("image/png", ""), text("B")};

    const auto [textModel, textBody] = requestOf(*Gemini2_5Flash::GenerateText::make(items, settings));
    EXPECT_EQ(textModel, "gemini-2.5-flash");
    // Inside the raw string \n stays two characters and is read by the JSON parser as a newline,
    // so the prompt is A, a line break and B. The empty generationConfig shows that the image
    // ratio in the settings does not reach the text request.
    EXPECT_EQ(textBody, nlohmann::json::parse(R"({"contents":[{"role":"user","parts":[{"text":"A\nB"},)"
                                              R"({"inline_data":{"mime_type":"image/png","data":")" +
                                              kPng + R"("}}]}],"generationConfig":{}})"));

    const auto [flashModel, flashBody] = requestOf(*Gemini2_5FlashImage::GenerateImage::make(items, settings));
    EXPECT_EQ(flashModel, "gemini-2.5-flash-image");
    EXPECT_EQ(flashBody["generationConfig"],
              nlohmann::json::parse(R"({"responseModalities":["IMAGE"],"imageConfig":{"aspectRatio":"4:5"}})"));
    // The text step and the image step must build the same contents from the same items; only the
    // generationConfig may differ.
    EXPECT_EQ(flashBody["contents"], textBody["contents"]);

    // No text: the prompt part is still there, empty.
    const auto [proModel, proBody] =
        requestOf(*Gemini3ProImage::GenerateImage::make({image("image/png", "png-bytes")}, settings));
    EXPECT_EQ(proModel, "gemini-3-pro-image-preview");
    EXPECT_EQ(proBody["contents"][0]["parts"][0], nlohmann::json::parse(R"({"text":""})"));
    EXPECT_EQ(proBody["contents"][0]["parts"].size(), 2U);
}

// The functions under test are static, so sizes and limits are known before there are any items.
// The image steps follow imageRatio and the video steps videoRatio. An announced image size only
// comes near its ratio: 896 by 1152 is about 0.78 for 4:5, and 1536 by 672 about 2.29 for 21:9.
TEST(GeminiStepsTest, StepsAnnounceTheirOutputAndAcceptTheirInputs) {
    const StepSettings portrait{.imageRatio = GeminiImageRatio::r4x5, .videoRatio = GeminiVideoRatio::r9x16};
    const StepSettings landscape{.imageRatio = GeminiImageRatio::r21x9, .videoRatio = GeminiVideoRatio::r16x9};
    EXPECT_EQ(Gemini2_5Flash::GenerateText::expectedOutput(portrait),
              (ExpectedOutput{Ruck::OutputKind::text, 1200, 800}));
    EXPECT_EQ(Gemini2_5FlashImage::GenerateImage::expectedOutput(portrait),
              (ExpectedOutput{Ruck::OutputKind::image, 896, 1152}));
    EXPECT_EQ(Gemini3ProImage::GenerateImage::expectedOutput(landscape),
              (ExpectedOutput{Ruck::OutputKind::image, 1536, 672}));
    EXPECT_EQ(Veo3_1::GenericTextToVideo<Veo3_1Fast>::expectedOutput(portrait),
              (ExpectedOutput{Ruck::OutputKind::video, 720, 1280}));
    EXPECT_EQ(Veo3_1::TextToVideoWithReferences::expectedOutput(landscape),
              (ExpectedOutput{Ruck::OutputKind::video, 1280, 720}));

    using Rule = TolmsSpecification::Rule;
    struct Case {
        const char* name;
        TolmsSpecification specification;
        Rule texts;
        Rule images;
    };
    // The limit of two for the frames agrees with make, which refuses a third image. The step with
    // references is the only one here with lower bounds: at least one text, and one to three
    // images.
    const Case cases[] = {
        {"text", Gemini2_5Flash::GenerateText::inputSpecification(), Rule::unlimited(), Rule::atMost(3600)},
        {"flash image", Gemini2_5FlashImage::GenerateImage::inputSpecification(), Rule::unlimited(), Rule::atMost(4)},
        {"pro image", Gemini3ProImage::GenerateImage::inputSpecification(), Rule::unlimited(), Rule::atMost(14)},
        {"frames", Veo3_1::GenericTextToVideo<Veo3_1>::inputSpecification(), Rule::unlimited(), Rule::atMost(2)},
        {"references", Veo3_1::TextToVideoWithReferences::inputSpecification(), Rule::atLeast(1), Rule::from(1, 3)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Exactly two entries means that text and image are the only kinds with rules. The lookups
        // with at() below throw when a kind or its count is absent, so a lost rule fails the test.
        EXPECT_EQ(test.specification.rules.size(), 2U);
        EXPECT_EQ(test.specification.rules.at(Tolm::Kind::text).at(TolmsSpecification::Specifiable::count), test.texts);
        EXPECT_EQ(test.specification.rules.at(Tolm::Kind::image).at(TolmsSpecification::Specifiable::count),
                  test.images);
    }
}

// The number of images decides the shape of the instance: none gives a prompt alone, one adds
// image, two add image and lastFrame, and three are an error.
TEST(GeminiStepsTest, VeoFramesFollowTheNumberOfImages) {
    const StepSettings settings{.videoRatio = GeminiVideoRatio::r9x16};
    // Veo takes an image under bytesBase64Encoded and mimeType, not under the inline_data that the
    // content steps send.
    const std::string frame = R"({"bytesBase64Encoded":")" + kPng + R"(","mimeType":"image/png"})";
    struct Case {
        const char* name;
        std::size_t images;
        std::string instance;
    };
    const Case cases[] = {
        {"no image", 0, R"({"prompt":"go"})"},
        {"a start frame", 1, R"({"prompt":"go","image":)" + frame + "}"},
        {"start and end", 2, R"({"prompt":"go","image":)" + frame + R"(,"lastFrame":)" + frame + "}"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<Tolm> items = {text("go")};
        for (std::size_t i = 0; i < test.images; ++i) {
            items.push_back(image("image/png", "png-bytes"));
        }
        const auto step = Veo3_1::GenericTextToVideo<Veo3_1Fast>::make(items, settings);
        ASSERT_TRUE(step.has_value());
        const auto [model, body] = requestOf(*step);
        EXPECT_EQ(model, "veo-3.1-fast-generate-preview");
        // No duration was set on the step, so the 8 seconds expected here are its default.
        EXPECT_EQ(body, nlohmann::json::parse(R"({"instances":[)" + test.instance +
                                              R"(],"parameters":{"aspectRatio":"9:16","durationSeconds":8}})"));
    }
    // The start and end frames keep the input order.
    const auto ordered = Veo3_1::GenericTextToVideo<Veo3_1>::make(
        {image("image/png", "first"), text("go"), image("image/jpeg", "second")}, settings);
    // The two images differ in bytes and in type, so a swap would show in either check below. The
    // text between them must not disturb which is the start and which the end.
    const auto [fullModel, body] = requestOf(*ordered);
    EXPECT_EQ(fullModel, "veo-3.1-generate-preview");
    EXPECT_EQ(body["instances"][0]["image"]["bytesBase64Encoded"], platform::base64Encode(std::string("first")));
    EXPECT_EQ(body["instances"][0]["lastFrame"]["mimeType"], "image/jpeg");

    // The images are counted in make, so this fails before anything is converted.
    const auto tooMany = Veo3_1::GenericTextToVideo<Veo3_1>::make(
        {image("image/png", "a"), image("image/png", "b"), image("image/png", "c")}, settings);
    ASSERT_FALSE(tooMany.has_value());
    EXPECT_EQ(tooMany.error().message(),
              "Failed to prepare prompt: too many images provided; only start frame and end frame are allowed");

    // One image is an allowed number, so make succeeds, even without a text. The empty image comes
    // to light only when interaction runs the converter.
    const auto unreadable = Veo3_1::GenericTextToVideo<Veo3_1>::make({image("image/png", "")}, settings);
    ASSERT_TRUE(unreadable.has_value());
    const auto refused = unreadable->interaction(convert);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Failed to prepare prompt: Could not convert image to image part");
}

TEST(GeminiStepsTest, VeoStepsSendTheirLengthAsOneVeoMakes) {
    struct Case {
        int duration;
        int sent;
    };
    // 4, 6 and 8 go out unchanged. Lengths between or below them go up to the next one: 1 becomes
    // 4, 5 becomes 6 and 7 becomes 8. Anything longer is held at 8, as 30 shows. Zero and negative
    // lengths also give 8, not the shortest length.
    const Case cases[] = {{4, 4}, {6, 6}, {8, 8}, {1, 4}, {5, 6}, {7, 8}, {30, 8}, {0, 8}, {-2, 8}};
    const StepSettings settings{.videoRatio = GeminiVideoRatio::r16x9};
    // The step is taken by value, so the new duration stays in this copy. It is set after make,
    // which means the length has to be adjusted on the way to the request. The plain auto return
    // type copies the JSON value out before the temporary pair is gone.
    const auto durationOf = [](auto step, int duration) {
        step.parameters.duration = duration;
        return requestOf(step).second["parameters"]["durationSeconds"];
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.duration);
        EXPECT_EQ(veoDurationSeconds(test.duration), test.sent);
        const auto noFrame = Veo3_1::GenericTextToVideo<Veo3_1Fast>::make({text("go")}, settings);
        EXPECT_EQ(durationOf(*noFrame, test.duration), test.sent);
        const auto startFrame =
            Veo3_1::GenericTextToVideo<Veo3_1>::make({text("go"), image("image/png", "a")}, settings);
        EXPECT_EQ(durationOf(*startFrame, test.duration), test.sent);
        // Between two frames and from references Veo makes eight seconds only.
        const auto twoFrames = Veo3_1::GenericTextToVideo<Veo3_1Fast>::make(
            {text("go"), image("image/png", "a"), image("image/png", "b")}, settings);
        // The requested length is ignored here: even a request for 4 must go out as 8.
        EXPECT_EQ(durationOf(*twoFrames, test.duration), 8);
        const auto references =
            Veo3_1::TextToVideoWithReferences::make({text("go"), image("image/png", "a")}, settings);
        EXPECT_EQ(durationOf(*references, test.duration), 8);
    }
}

// Three images of different types with a text among them show that the references keep their input
// order and that the text goes into the prompt alone.
TEST(GeminiStepsTest, VeoReferencesGoInOrderAsAssets) {
    const StepSettings settings{.videoRatio = GeminiVideoRatio::r16x9};
    const auto step = Veo3_1::TextToVideoWithReferences::make(
        {image("image/png", "one"), text("a fox"), image("image/jpeg", "two"), image("image/webp", "three")}, settings);
    ASSERT_TRUE(step.has_value());
    const auto [model, body] = requestOf(*step);
    EXPECT_EQ(model, "veo-3.1-generate-preview");
    const nlohmann::json& instance = body["instances"][0];
    EXPECT_EQ(instance["prompt"], "a fox");
    ASSERT_EQ(instance["referenceImages"].size(), 3U);
    const char* mimeTypes[] = {"image/png", "image/jpeg", "image/webp"};
    const char* bytes[] = {"one", "two", "three"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(instance["referenceImages"][i]["referenceType"], "asset");
        EXPECT_EQ(instance["referenceImages"][i]["image"]["mimeType"], mimeTypes[i]);
        EXPECT_EQ(instance["referenceImages"][i]["image"]["bytesBase64Encoded"],
                  platform::base64Encode(std::string(bytes[i])));
    }
    // References must not be sent as a start frame too.
    EXPECT_FALSE(instance.contains("image"));
    // The ratio and the one length Veo makes from references, whatever the step's resolution.
    EXPECT_EQ(body["parameters"], nlohmann::json::parse(R"({"aspectRatio":"16:9","durationSeconds":8})"));

    // One text and one image satisfy the counts, so the refusal comes from interaction, with the
    // same message as for the frames.
    const auto broken = Veo3_1::TextToVideoWithReferences::make({text("x"), image("image/png", "")}, settings);
    const auto refused = broken->interaction(convert);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Failed to prepare prompt: Could not convert image to image part");
}

}  // namespace
}  // namespace tamsel::clients
