/*
 * Pins down what Runway requests look like on the wire and how incoming values are read, without
 * any network. Requests are filled in by hand, turned into JSON through the platform layer and
 * compared by exact text or key order, while status texts and prompt images are also read in the
 * other direction. Checking and encoding are separate steps: a request that fails validation can
 * still be encoded. The tests share only two stateless helpers, so they can run in any order.
 */
#include "clients/openai_runway/runway_wire.hpp"

#include <gtest/gtest.h>

#include "platform/enum_text.hpp"
#include "platform/json_record.hpp"

namespace tamsel::clients {
namespace {

using Case = RunwayStatus::Case;

// The ordered JSON type keeps keys in the order they were inserted. With plain nlohmann::json they
// would be sorted by name, and the comparisons of key order and dumped text below would fail.
nlohmann::ordered_json encoded(const auto& value) {
    return platform::jsonValueOf(value);
}

// Lists the top-level keys only; nested objects are not entered.
std::vector<std::string> keysOf(const nlohmann::ordered_json& json) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    return keys;
}

TEST(RunwayWireTest, StatusesReadInAnyLetterCaseAndUnknownTextsAreKept) {
    const std::pair<std::string_view, Case> rows[] = {
        {"QUEUED", Case::queued},         {"queued", Case::queued},       {"Succeeded", Case::succeeded},
        {"PENDING", Case::pending},       {"THROTTLED", Case::throttled}, {"RUNNING", Case::running},
        {"PROCESSING", Case::processing}, {"FAILED", Case::failed},       {"CANCELED", Case::canceled},
        {"CANCELLED", Case::canceled},    {"done", Case::unknown},        {"", Case::unknown},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        const RunwayStatus status = RunwayStatus::fromWire(text);
        EXPECT_EQ(status.value(), expected);
        // The original text is kept only for an unknown status; a recognised one has an empty
        // text. So "done" gives back "done", while "QUEUED" gives back "".
        EXPECT_EQ(status.text(), expected == Case::unknown ? std::string(text) : std::string());
    }
    // Letter case is ignored for known statuses but still counts between unknown ones, because
    // their kept texts are compared.
    EXPECT_NE(RunwayStatus::fromWire("done"), RunwayStatus::fromWire("DONE"));
}

TEST(RunwayWireTest, PromptsAreCountedInUserPerceivedCharacters) {
    // The limit is inclusive: 1000 characters pass and 1001 do not.
    EXPECT_TRUE(validatePromptText(std::string(1000, 'a')));
    const auto tooLong = validatePromptText(std::string(1001, 'a'));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message(), "Prompt text is too long (1001 characters). Maximum allowed: 1000");
    std::string flags;
    // Each flag is two code points of four bytes each, so the finished string has 8000 bytes and
    // 2000 code points but 1000 perceived characters. Counting bytes or code points would refuse
    // it.
    for (int i = 0; i < 1000; ++i) flags += "\U0001F1EB\U0001F1F7";  // one flag, eight bytes
    EXPECT_TRUE(validatePromptText(flags));
    // One more letter makes 1001 characters, which shows that the flags had used up the limit
    // exactly.
    EXPECT_FALSE(validatePromptText(flags + "x"));
}

TEST(RunwayWireTest, TextToImageTakesAtMostThreeReferenceImages) {
    RunwayTextToImageRequest request{"a lighthouse", RunwayTextToImageRatio::r1920x1080, "gen4_image", {}, {}, {}};
    EXPECT_TRUE(request.validate());
    request.referenceImages =
        std::vector<RunwayReferenceImage>(3, RunwayReferenceImage{"data:image/png;base64,AA", {}});
    EXPECT_TRUE(request.validate());
    request.referenceImages->push_back({"https://example.com/4.png", "four"});
    const auto refused = request.validate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Too many reference images (4). Maximum allowed: 3");
    // The prompt rule comes first.
    request.promptText = std::string(1001, 'a');
    // The four images are still in place, so both limits are broken and the kind tells which one
    // is reported.
    EXPECT_EQ(request.validate().error().kind(), RunwayValidationError::Kind::promptTextTooLong);

    // Optional members left unset produce no key at all, not a null.
    EXPECT_EQ(keysOf(encoded(request)), (std::vector<std::string>{"promptText", "ratio", "model", "referenceImages"}));
    EXPECT_EQ(encoded(request)["referenceImages"][3],
              (nlohmann::ordered_json{{"uri", "https://example.com/4.png"}, {"tag", "four"}}));
}

TEST(RunwayWireTest, PromptImagePositionsMustDiffer) {
    using P = RunwayImagePosition;
    const auto image = [](std::optional<P> position) { return RunwayImageToVideoPromptImage{"data:x", position}; };
    // A missing position counts as a value of its own: two images without one clash, but one
    // without goes together with a "first". An empty list has nothing to clash and is accepted.
    const std::pair<std::vector<RunwayImageToVideoPromptImage>, bool> rows[] = {
        {{image(P::first), image(P::first)}, false},
        {{image(std::nullopt), image(std::nullopt)}, false},
        {{image(P::first), image(P::last)}, true},
        {{image(P::first), image(std::nullopt)}, true},
        {{}, true},
    };
    for (const auto& [images, accepted] : rows) {
        const auto result = RunwayPromptImage::validatedArray(images);
        // Stops the test on a mismatch, since the branches below read the value or the error
        // without checking again.
        ASSERT_EQ(result.has_value(), accepted);
        if (accepted) {
            EXPECT_EQ(*result->asArray(), images);
        } else {
            EXPECT_EQ(result.error().message(),
                      "Duplicate image positions detected. Each image must have a unique position (first/last).");
        }
    }
}

TEST(RunwayWireTest, PromptImagesAreAStringOrAPositionedList) {
    // The parsed document is dereferenced unchecked, so each text given here must be well-formed
    // JSON, even those meant to be refused.
    const auto read = [](std::string_view text) {
        const auto document = platform::parseJson(text);
        return RunwayPromptImage::fromJson(platform::JsonValue(*document));
    };
    EXPECT_EQ(read(R"("data:image/png;base64,AA")"), RunwayPromptImage::string("data:image/png;base64,AA"));
    const auto list = read(R"([{"uri":"a","position":"first"},{"uri":"b"}])");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list->asArray(),
              (std::vector<RunwayImageToVideoPromptImage>{{"a", RunwayImagePosition::first}, {"b", std::nullopt}}));
    EXPECT_EQ(encoded(*list).dump(), R"([{"uri":"a","position":"first"},{"uri":"b"}])");
    // All three parse as JSON but have the wrong shape. An unrecognised position refuses the whole
    // list; it is not read as a missing position.
    for (const std::string_view bad : {"42", R"([{"uri":"a","position":"middle"}])", "{}"}) {
        const auto refused = read(bad);
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_NE(refused.error().message().find("Expected String or [RunwayImageToVideoPromptImage]"),
                  std::string::npos)
            << refused.error().message();
    }
}

TEST(RunwayWireTest, ImageToVideoAndVideoToVideoBodies) {
    RunwayGen4TurboRequest minimal;
    minimal.promptImage = RunwayPromptImage::string("data:image/jpeg;base64,AA");
    minimal.model = "gen4_turbo";
    minimal.ratio = RunwayGen4TurboRatio::r960x960;
    EXPECT_EQ(encoded(minimal).dump(),
              R"({"promptImage":"data:image/jpeg;base64,AA","model":"gen4_turbo","ratio":"960:960"})");

    RunwayGen4TurboRequest full;
    full.promptImage = RunwayPromptImage::string("first.png");
    full.model = "gen4_turbo";
    full.ratio = RunwayGen4TurboRatio::r720x1280;
    // The largest unsigned 32-bit value, which would not fit a signed 32-bit seed.
    full.seed = 4294967295u;
    full.promptText = "pan";
    full.duration = RunwayVideoDuration::ten;
    full.contentModeration = contentModeration(std::nullopt);
    const auto json = encoded(full);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"promptImage", "model", "ratio", "seed", "promptText", "duration",
                                                      "contentModeration"}));
    EXPECT_EQ(json["duration"], 10);
    EXPECT_EQ(json["seed"], 4294967295u);
    // Moderation without a threshold is still sent, as an empty object, unlike an unset optional.
    EXPECT_EQ(json["contentModeration"].dump(), "{}");

    // A transition goes to a model that takes a first and a last frame, eight silent seconds long.
    RunwayTransitionRequest transition;
    // Dereferencing relies on the two positions being different; equal ones would give an error in
    // place of a value.
    transition.promptImage = *RunwayPromptImage::validatedArray(
        {{"first.png", RunwayImagePosition::first}, {"last.png", RunwayImagePosition::last}});
    transition.ratio = RunwayTransitionRatio::r720x1280;
    transition.promptText = "morph";
    // The model, duration and audio were not assigned above, so this text also fixes the defaults
    // of the request type.
    EXPECT_EQ(encoded(transition).dump(),
              R"({"promptImage":[{"uri":"first.png","position":"first"},{"uri":"last.png","position":"last"}],)"
              R"("model":"veo3.1_fast","ratio":"720:1280","promptText":"morph","duration":8,"audio":false})");

    // Members are filled by position, so their order in the type matters. The empty prompt is
    // still written as "", while the nullopt member leaves no key.
    const RunwayVideoToVideoRequest video{"aleph2",
                                          "https://example.com/in.mp4",
                                          "",
                                          RunwayAlephRatio::r848x480,
                                          std::nullopt,
                                          std::vector<RunwayVideoReference>{{"image", "ref.png"}},
                                          contentModeration(RunwayPublicFigureThreshold::low)};
    EXPECT_EQ(
        encoded(video).dump(),
        R"({"model":"aleph2","videoUri":"https://example.com/in.mp4","promptText":"","ratio":"848:480",)"
        R"("references":[{"type":"image","uri":"ref.png"}],"contentModeration":{"publicFigureThreshold":"low"}})");
}

TEST(RunwayWireTest, RatioVocabulariesKeepTheirOrderAndTheirOwnSizes) {
    EXPECT_EQ(platform::allCases<RunwayTextToImageRatio>().size(), 16u);
    EXPECT_EQ(platform::allCases<RunwayTransitionRatio>().size(), 2u);
    const auto gen4 = platform::allCases<RunwayGen4TurboRatio>();
    const auto aleph = platform::allCases<RunwayAlephRatio>();
    ASSERT_EQ(aleph.size(), 8u);
    // Indexing into the list checks the order of the cases as well as the spelling, with a colon
    // where the enumerator has an x.
    EXPECT_EQ(platform::rawValue(gen4[3]), "832:1104");
    EXPECT_EQ(platform::rawValue(aleph[3]), "960:960");
    // The same text can belong to one vocabulary and be unknown to another, so a ratio must be
    // looked up in the type of its own request.
    EXPECT_EQ(platform::fromRawValue<RunwayGen4TurboRatio>("1920:1080"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<RunwayTextToImageRatio>("1920:1080"), RunwayTextToImageRatio::r1920x1080);
    // The enumerator ends in an underscore because auto is a C++ keyword; the wire text has none.
    EXPECT_EQ(platform::rawValue(RunwayPublicFigureThreshold::auto_), "auto");
}

}  // namespace
}  // namespace tamsel::clients
