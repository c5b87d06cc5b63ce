/*
 * Checks the validation of input bundles and video durations through the exact messages a user
 * would see. validateInput first picks a combination by counts and then checks its elements, while
 * validateElements goes straight to the elements of a given constraint. Elements are checked in
 * list order and the first failure is reported, so many cases contain two faults to pin which one
 * wins. Most tests are tables of inputs and expected text, with outcome reducing each result to a
 * string.
 */
#include "tolms/constraints/input_validation.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tolms;

namespace {

using E = InputElement;

// The payload is a single letter, not a real image: the format checks go by the declared format
// and do not inspect the bytes.
PipelineInput png() {
    return PipelineInput::imageData("p", ImageFormat::png);
}
PipelineInput bmp() {
    return PipelineInput::imageData("b", ImageFormat::bmp);
}
PipelineInput gif() {
    return PipelineInput::imageData("g", ImageFormat::gif);
}
// The text must be a URL that parses, because the result is dereferenced at once.
PipelineInput imageLink(const char* text) {
    return PipelineInput::imageURL(*URL::parse(text));
}

// Messages list these as "jpeg, png", in the order of the set.
const ImageConstraints kJpegPng{.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png}};

InputBundle texts(std::vector<std::string> values) {
    return InputBundle{.texts = std::move(values)};
}
// The text count defaults to zero, so a test that needs a prompt beside its images has to ask for
// it.
InputBundle images(std::vector<PipelineInput> values, std::size_t textCount = 0) {
    return InputBundle{.texts = std::vector<std::string>(textCount, "a prompt"), .images = std::move(values)};
}

// The user-facing text of the failure, or "ok".
template <class T>
std::string outcome(const std::expected<T, PipelineError>& result) {
    // The success value is not touched, which lets the same helper serve results that carry a
    // bundle and results that carry void.
    return result ? "ok" : result.error().message();
}

}  // namespace

TEST(InputValidationTest, CountRule) {
    struct Case {
        std::vector<InputElement> elements;
        InputBundle bundle;
        std::string expected;
    };
    // These go to validateElements, so a wrong count is described for the element concerned
    // instead of as an unmatched combination. That is also why three texts pass a constraint
    // without elements: there is no element to check them, although InputConstraint::matches would
    // refuse the bundle.
    const std::vector<Case> cases = {
        {{E::text()}, texts({"a"}), "ok"},
        {{E::text()}, texts({}), "Missing required input: At least 1 text input(s) required"},
        {{E::text()}, texts({"a", "b"}), "Too many inputs: 2 exceeds maximum of 1"},
        {{E::images({2, 4})}, images({png()}), "Missing required input: At least 2 image input(s) required"},
        {{E::images({2, 4})}, images({png(), png(), png(), png(), png()}), "Too many inputs: 5 exceeds maximum of 4"},
        {{E::images({1, 4})}, images({}), "Missing required input: At least 1 image input(s) required"},
        {{E::positionedImage(0.5)},
         InputBundle{},
         "Missing required input: At least 1 positioned image input(s) required"},
        {{E::video()}, InputBundle{}, "Missing required input: At least 1 video input(s) required"},
        {{E::audios({1, 2})}, InputBundle{}, "Missing required input: At least 1 audio input(s) required"},
        {{}, texts({"a", "b", "c"}), "ok"},
        // A count failure of an earlier element hides a format failure of a later one.
        {{E::text(), E::image(kJpegPng)}, images({bmp()}), "Missing required input: At least 1 text input(s) required"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(validateElements(c.bundle, InputConstraint(c.elements))), c.expected);
    }
}

TEST(InputValidationTest, TextLimits) {
    // Three emoji joined by two zero-width joiners, 4 + 3 + 4 + 3 + 4 bytes, which a reader sees
    // as one character. It separates counting characters from counting bytes or code points.
    const std::string emoji =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // family: 18 bytes
    struct Case {
        TextConstraints limits;
        std::vector<std::string> texts;
        std::string expected;
    };
    // Tokens are estimated as characters divided by four, rounded down for each text and then
    // added up. Seven characters give 1 and eight give 2, while two texts of three give 0 + 0, not
    // 6 / 4 = 1. Four family emoji make one token, three make none. Bytes are added over all texts
    // without rounding, so "abc" and "def" are 6.
    const std::vector<Case> cases = {
        {{.maxTokens = 1}, {"1234567"}, "ok"},
        {{.maxTokens = 1}, {"12345678"}, "Token limit exceeded: 2 tokens exceeds maximum of 1"},
        {{.maxTokens = 0}, {"123", "123"}, "ok"},  // remainders dropped per text
        {{.maxTokens = 1}, {"123", "123", "1234567"}, "ok"},
        {{.maxTokens = 0}, {emoji + emoji + emoji + emoji}, "Token limit exceeded: 1 tokens exceeds maximum of 0"},
        {{.maxTokens = 0}, {emoji + emoji + emoji}, "ok"},  // three characters
        {{.maxBytes = 18}, {emoji}, "ok"},
        {{.maxBytes = 17}, {emoji}, "Input too large: 18 bytes exceeds maximum of 17 bytes"},
        {{.maxBytes = 5}, {"abc", "def"}, "Input too large: 6 bytes exceeds maximum of 5 bytes"},
        // Both exceeded: the token limit is reported.
        {{.maxTokens = 1, .maxBytes = 1}, {"123456789"}, "Token limit exceeded: 2 tokens exceeds maximum of 1"},
        // Text that is no UTF-8 (half an emoji, a stray byte) is refused before any limit, whatever
        // form of body would carry it.
        {{},
         {"fine", "\xED\xA0\xBD half an emoji"},
         "Invalid input format: expected UTF-8 text, received invalid UTF-8"},
        {{.maxTokens = 1000},
         {std::string("caf\xE9")},
         "Invalid input format: expected UTF-8 text, received invalid UTF-8"},
        {{}, {std::string("nul\0inside", 10)}, "ok"},
    };
    for (const Case& c : cases) {
        const bool single = c.texts.size() == 1;
        // Several texts need the ranged element, since a single text slot would fail on the count
        // before any limit is looked at. Its maximum of 5 must stay above the number of texts in
        // the largest case.
        const InputConstraint constraint({single ? E::text(c.limits) : E::texts({0, 5}, c.limits)});
        EXPECT_EQ(outcome(validateElements(texts(c.texts), constraint)), c.expected) << c.texts.front();
    }
}

TEST(InputValidationTest, DurationRule) {
    // Builds an output alternative with either end of its duration range left open.
    const auto video = [](std::optional<double> min, std::optional<double> max) {
        return OutputElement::video(VideoOutputConstraints{.minDuration = min, .maxDuration = max});
    };
    // Only the upper end is set, so 0.5 passes, yet zero and negative lengths are refused although
    // the message says "min: none".
    const OutputConstraints upToEight{{video(std::nullopt, 8.0)}};
    // Over all alternatives: the smallest minimum and the largest maximum.
    const OutputConstraints fourToTwelve{{video(5.0, 8.0)}, {video(4.0, 12.0)}};
    // An image output has no duration range, which stands for a model without any limit on length.
    const OutputConstraints unbounded{{OutputElement::image()}};
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const OutputConstraints* outputs;
        std::optional<double> seconds;
        std::string expected;
    };
    // Both ends are inclusive, as 4.0 and 12.0 show, and no requested duration at all is accepted.
    // In the combined range 4.0 passes although the first alternative starts at 5.0, because the
    // ends are min(5, 4) = 4 and max(8, 12) = 12.
    const std::vector<Case> cases = {
        {&upToEight, std::nullopt, "ok"},
        {&upToEight, 8.0, "ok"},
        {&upToEight, 0.5, "ok"},
        {&upToEight, 8.5, "Duration out of range: 8.5s (min: none, max: 8.0s)"},
        {&upToEight, infinity, "Duration out of range: infs (min: none, max: 8.0s)"},
        {&upToEight, -infinity, "Duration out of range: -infs (min: none, max: 8.0s)"},
        {&upToEight, 1e300, "Duration out of range: 1e+300s (min: none, max: 8.0s)"},
        {&upToEight, 0.0, "Duration out of range: 0.0s (min: none, max: 8.0s)"},
        {&upToEight, -3.0, "Duration out of range: -3.0s (min: none, max: 8.0s)"},
        {&fourToTwelve, 4.0, "ok"},
        {&fourToTwelve, 12.0, "ok"},
        {&fourToTwelve, 3.9, "Duration out of range: 3.9s (min: 4.0s, max: 12.0s)"},
        // A model that names no range still takes no length a body cannot carry.
        {&unbounded, 3600.0, "ok"},
        {&unbounded, infinity, "Duration out of range: infs (min: none, max: none)"},
    };
    for (const Case& c : cases) {
        // The -1 merely labels the case without a duration in a failure report; it is not passed
        // to the check.
        EXPECT_EQ(outcome(checkVideoDuration(c.seconds, *c.outputs)), c.expected) << c.seconds.value_or(-1);
    }
}

TEST(InputValidationTest, FormatRule) {
    struct Case {
        InputElement element;
        InputBundle bundle;
        std::string expected;
    };
    // A set that is present but empty allows no format, unlike an unset one, which allows all. The
    // message then has nothing to list after "expected".
    const ImageConstraints emptySet{.formats = std::set<ImageFormat>{}};
    const VideoConstraints mp4Only{.formats = std::set<VideoFormat>{VideoFormat::mp4}};
    const AudioConstraints wavOnly{.formats = std::set<AudioFormat>{AudioFormat::wav}};
    // Only inline data has a declared format to compare, so links pass even when their path ends
    // in .bmp or .webm, and even against the empty set. With several offenders the first is named:
    // bmp, not the gif behind it.
    const std::vector<Case> cases = {
        {E::image(), images({bmp()}), "ok"},  // no format set
        {E::image(kJpegPng), images({bmp()}), "Invalid input format: expected jpeg, png, received bmp"},
        {E::image(kJpegPng), images({imageLink("https://example.com/a.bmp")}), "ok"},
        {E::images({1, 3}, kJpegPng), images({png(), bmp(), gif()}),
         "Invalid input format: expected jpeg, png, received bmp"},
        {E::image(emptySet), images({png()}), "Invalid input format: expected , received png"},
        {E::image(emptySet), images({imageLink("file:///pictures/a.png")}), "ok"},
        {E::positionedImage(0, kJpegPng), InputBundle{.positionedImages = {PositionedImageReference(bmp(), 0)}},
         "Invalid input format: expected jpeg, png, received bmp"},
        {E::positionedImage(0.25, kJpegPng), InputBundle{.positionedImages = {PositionedImageReference(png(), 1)}},
         "ok"},  // the position is never compared
        {E::video(mp4Only), InputBundle{.videos = {PipelineInput::videoData("v", VideoFormat::webm)}},
         "Invalid input format: expected mp4, received webm"},
        {E::video(mp4Only), InputBundle{.videos = {PipelineInput::videoURL(*URL::parse("https://e.com/v.webm"))}},
         "ok"},
        {E::audios({0, 2}, wavOnly), InputBundle{.audios = {PipelineInput::audioData("a", AudioFormat::mp3)}},
         "Invalid input format: expected wav, received mp3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(validateElements(c.bundle, InputConstraint({c.element}))), c.expected);
    }
}

TEST(InputValidationTest, ElementsAreCheckedInTheirOrder) {
    const InputConstraint constraint({E::text(TextConstraints{.maxTokens = 1}), E::image(kJpegPng)});
    // The bundle lacks a text as well, but the image element comes first and its format error is
    // reported. CountRule has the same two faults in the opposite order and gets the missing text.
    EXPECT_EQ(outcome(validateElements(images({bmp()}, 0), InputConstraint({E::image(kJpegPng), E::text()}))),
              "Invalid input format: expected jpeg, png, received bmp");
    InputBundle both = images({bmp()});
    both.texts = {"a long prompt"};
    // The prompt has 13 characters, 13 / 4 = 3 tokens, and its element precedes the image, so the
    // bmp goes unmentioned.
    EXPECT_EQ(outcome(validateElements(both, constraint)), "Token limit exceeded: 3 tokens exceeds maximum of 1");
}

TEST(InputValidationTest, ElementsOfOneKindShareTheList) {
    // Two single images: a bundle of two images is accepted, each image checked by its own slot.
    const ImageConstraints gifOnly{.formats = std::set<ImageFormat>{ImageFormat::gif}};
    const InputConstraints twoImages{{E::image(kJpegPng), E::image(gifOnly)}};
    struct Case {
        InputBundle bundle;
        std::string expected;
    };
    // Inputs are dealt to slots by position and are not rearranged to fit: gif, png fails at the
    // first slot although the swapped pair would pass. A single image fails earlier, because no
    // combination takes one.
    const std::vector<Case> cases = {
        {images({png(), gif()}), "ok"},
        {images({gif(), png()}), "Invalid input format: expected jpeg, png, received gif"},
        {images({png(), png()}), "Invalid input format: expected gif, received png"},
        {images({png()}), "Missing required input: Model 'Pair' expected 2 images, but received 1 image"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(validateInput(c.bundle, twoImages, "Pair")), c.expected);
    }

    // A range followed by a single slot: the single one keeps the last input for itself.
    const InputConstraint rangeThenOne({E::images({0, 3}), E::image(gifOnly)});
    // The range takes what the later slot does not need: two png images here, and none in the next
    // check, where the lone gif goes to the single slot. The count is held against the joint
    // maximum 3 + 1 = 4, which is why five images are reported against 4, not 3.
    EXPECT_EQ(outcome(validateElements(images({png(), png(), gif()}), rangeThenOne)), "ok");
    EXPECT_EQ(outcome(validateElements(images({gif()}), rangeThenOne)), "ok");
    EXPECT_EQ(outcome(validateElements(images({png(), png(), png(), png(), png()}), rangeThenOne)),
              "Too many inputs: 5 exceeds maximum of 4");

    // Texts: the first prompt has its own limit.
    const InputConstraint promptThenNotes({E::text(TextConstraints{.maxBytes = 3}), E::texts({0, 2})});
    // The 3-byte limit applies to "abc" alone; the longer second text falls to the unlimited
    // range.
    EXPECT_EQ(outcome(validateElements(texts({"abc", "a much longer note"}), promptThenNotes)), "ok");
    EXPECT_EQ(outcome(validateElements(texts({"abcd", "x"}), promptThenNotes)),
              "Input too large: 4 bytes exceeds maximum of 3 bytes");
}

TEST(InputValidationTest, ModelValidationChoosesTheFirstMatchingCombination) {
    const InputConstraints accepted{{E::text(TextConstraints{.maxTokens = 2})},
                                    {E::text(), E::images({1, 4}, kJpegPng)}};
    // Counts choose the combination, and limits are checked afterwards. The 20-character prompt
    // below still selects the first one and then fails on 20 / 4 = 5 tokens, while a text with one
    // image selects the second and fails on its format.
    EXPECT_EQ(outcome(validateInput(texts({"short"}), accepted, "Flux 2 Klein")), "ok");
    EXPECT_EQ(outcome(validateInput(texts({"a rather long prompt"}), accepted, "Flux 2 Klein")),
              "Token limit exceeded: 5 tokens exceeds maximum of 2");
    EXPECT_EQ(outcome(validateInput(images({bmp()}, 1), accepted, "Flux 2 Klein")),
              "Invalid input format: expected jpeg, png, received bmp");
    // Two texts and a video fit neither combination, so the message lists all that is accepted and
    // the kinds received, leaving out kinds with no input.
    EXPECT_EQ(outcome(validateInput(
                  InputBundle{.texts = {"a", "b"}, .videos = {PipelineInput::videoData("v", VideoFormat::mp4)}},
                  accepted, "Flux 2 Klein")),
              "Missing required input: Model 'Flux 2 Klein' expected (1) 1 text or (2) 1 text, 1-4 images, but "
              "received 2 texts, 1 video");
    EXPECT_EQ(outcome(validateInput(InputBundle{}, InputConstraints{}, "Empty")),
              "Missing required input: Model 'Empty' expected no valid input combinations, but received no inputs");

    const InputBundle given = images({png()}, 1);
    const auto accepted2 = validateInput(given, accepted, "Flux 2 Klein");
    // Stops the test before the result is dereferenced, which is valid only on success.
    ASSERT_TRUE(accepted2.has_value());
    EXPECT_EQ(*accepted2, given) << "the bundle comes back unchanged";
}

TEST(InputValidationTest, SingleElementChecksAgainstTheWholeList) {
    // Called alone, an element has no neighbours to share the list with and must account for all
    // of it: two images are too many for one slot, though two single-image slots together would
    // take them.
    EXPECT_EQ(outcome<void>(validateElement(E::image(), images({png(), png()}))),
              "Too many inputs: 2 exceeds maximum of 1");
    EXPECT_EQ(outcome<void>(validateImageFormats(std::vector{png(), bmp()}, kJpegPng)),
              "Invalid input format: expected jpeg, png, received bmp");
    // The arguments are the count given, then the minimum and the maximum: none given where 3 to 5
    // are needed.
    EXPECT_EQ(outcome<void>(checkInputCount(0, 3, 5, InputKind::positionedImage)),
              "Missing required input: At least 3 positioned image input(s) required");
}
