/*
 * Checks how one shape chosen by the user becomes a supported size or ratio for several image and
 * video models, and how that choice is kept along with the background mode and the fit policy. The
 * fixture puts a settings store over a file in a temporary folder and a settings object over the
 * store. Setters write through to the store and pickers work from the current choice, so a test
 * can set a shape and ask at once. To see what a later start would find, a test calls reopen,
 * which builds both objects again from the file. The last tests cover the parsing of size texts
 * and labels and need no store.
 */
#include "clients/google/media_dimension_settings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/google/gemini_steps.hpp"
#include "clients/openai_runway/openai_image_executor.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients {
namespace {

using platform::LogLevel;
using platform::rawValue;
using records::PreprocessingBackgroundMode;

// The members are declared in the order in which they depend on each other. Destruction runs
// backwards, so the settings go before the store they write to, and the store before the folder
// with its file. Both optionals stay empty until reopen is called, so a test has to call it before
// it uses store().
class MediaDimensionSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::MainThread::initialize(); }

    // The settings over the store as the file holds it now, as after a restart.
    MediaDimensionSettings& reopen() {
        // The settings must go first because they work on the store that the next line replaces. A
        // call ends the objects from the call before, so references to them must not be used
        // afterwards.
        settings_.reset();
        store_.emplace(folder_ / "settings.json");
        settings_.emplace(*store_);
        return *settings_;
    }
    platform::SettingsStore& store() { return *store_; }
    // Changes only the file. A store that is already open is not told, so reopen has to follow
    // before the values count.
    void writeStored(const nlohmann::json& values) { folder_.writeFile("settings.json", values.dump()); }

    testing::TempDir folder_;
    std::optional<platform::SettingsStore> store_;
    std::optional<MediaDimensionSettings> settings_;
};

// One row of expectations: the chosen shape and the raw text of the value that each picker should
// answer.
struct PickCase {
    UserAspectRatio choice;
    std::string_view openAI;
    std::string_view runwayTextToImage;
    std::string_view runwayGen4;
    std::string_view runwayTransition;
    std::string_view runwayAleph;
    std::string_view gemini;
    std::string_view veo;
    std::string_view sora;  // from all four Sora sizes
};

TEST_F(MediaDimensionSettingsTest, EveryPickerAnswersTheNearestSupportedValueForEachShape) {
    using U = UserAspectRatio;
    // The rows agree with taking the smallest difference in width divided by height. For square,
    // 720:1280 is 0.5625 and lies 0.4375 away, while 1280:720 is 1.7778 and lies 0.7778 away, so
    // the upright one wins. For 4:3 Sora gets 1792x1024, since 1.75 is nearer to 1.3333 than the
    // 1.7778 of 1280x720. Aleph has 640:480, an exact match for 4:3, where Gen4 answers 1104:832.
    const std::array cases{
        PickCase{U::square, "1024x1024", "1024:1024", "960:960", "720:1280", "960:960", "1:1", "9:16", "1024x1792"},
        PickCase{U::portrait, "1024x1536", "1080:1920", "720:1280", "720:1280", "720:1280", "9:16", "9:16", "720x1280"},
        PickCase{U::landscape, "1536x1024", "1920:1080", "1280:720", "1280:720", "1280:720", "16:9", "16:9",
                 "1280x720"},
        PickCase{U::widescreen, "1536x1024", "1680:720", "1584:672", "1280:720", "1584:672", "21:9", "16:9",
                 "1280x720"},
        PickCase{U::fourFive, "1024x1536", "1080:1440", "832:1104", "720:1280", "832:1104", "4:5", "9:16", "1024x1792"},
        PickCase{U::threeFour, "1024x1536", "1080:1440", "832:1104", "720:1280", "832:1104", "3:4", "9:16",
                 "1024x1792"},
        PickCase{U::fourThree, "1536x1024", "1440:1080", "1104:832", "1280:720", "640:480", "4:3", "16:9", "1792x1024"},
    };
    constexpr auto allSora = platform::allCases<SoraVideoSize>();
    // One settings object serves all the rows, so a picker has to follow each new choice without a
    // reopen.
    MediaDimensionSettings& settings = reopen();
    for (const PickCase& c : cases) {
        SCOPED_TRACE(rawValue(c.choice));
        settings.setSelectedAspectRatio(c.choice);
        EXPECT_EQ(rawValue(settings.openAISize()), c.openAI);
        EXPECT_EQ(rawValue(settings.runwayTextToImageRatio()), c.runwayTextToImage);
        EXPECT_EQ(rawValue(settings.runwayGen4Ratio()), c.runwayGen4);
        EXPECT_EQ(rawValue(settings.runwayTransitionRatio()), c.runwayTransition);
        EXPECT_EQ(rawValue(settings.runwayAlephRatio()), c.runwayAleph);
        EXPECT_EQ(rawValue(settings.geminiImageRatio()), c.gemini);
        EXPECT_EQ(rawValue(settings.veoAspectRatio()), c.veo);
        // The table must hold a proper width and height here, because the optional is opened
        // without a check.
        const auto [width, height] = *parseDimensions(c.sora, 'x');
        EXPECT_EQ(settings.soraSize(allSora), (MediaSize{double(width), double(height)}));
        // What the Gemini steps and the OpenAI image job are handed is the pickers' answer.
        const StepSettings steps = stepSettings(settings);
        EXPECT_EQ(rawValue(steps.imageRatio), c.gemini);
        EXPECT_EQ(rawValue(steps.videoRatio), c.veo);
        // pickedOutputSize returns a function, hence the second pair of parentheses, which asks it
        // for the size.
        EXPECT_EQ(rawValue(pickedOutputSize(settings)()), c.openAI);
    }
}

TEST_F(MediaDimensionSettingsTest, SoraPicksFromTheAllowedListOnly) {
    MediaDimensionSettings& settings = reopen();
    settings.setSelectedAspectRatio(UserAspectRatio::square);
    const std::array twoSizes{SoraVideoSize::landscape1280x720, SoraVideoSize::portrait720x1280};
    // With all four sizes a square gets 1024x1792. That one is not on this list, so the next
    // nearest upright size is the answer.
    EXPECT_EQ(settings.soraSize(twoSizes), (MediaSize{720, 1280}));
    // An empty list leaves nothing to compare and gives 1280x720 whatever the shape, here even for
    // a square, which is otherwise given an upright size.
    EXPECT_EQ(settings.soraSize({}), (MediaSize{1280, 720}));
}

TEST_F(MediaDimensionSettingsTest, PickersLogTheirChoiceAndVeoOnlyACoercion) {
    MediaDimensionSettings& settings = reopen();
    // Started after reopen, so lines written while the settings were being loaded cannot get into
    // the comparison.
    const platform::LogCapture log;
    settings.setSelectedAspectRatio(UserAspectRatio::landscape);
    (void)settings.openAISize();
    (void)settings.soraSize({});
    settings.setSelectedAspectRatio(UserAspectRatio::portrait);
    (void)settings.veoAspectRatio();
    settings.setSelectedAspectRatio(UserAspectRatio::square);
    (void)settings.veoAspectRatio();

    std::vector<std::string> lines;
    for (const auto& record : log.records("MediaDimensionSettings")) {
        EXPECT_EQ(record.level, LogLevel::debug);
        lines.push_back(record.message);
    }
    // Four picker calls leave three lines. Portrait is exactly 9:16, so Veo has nothing to coerce
    // and stays silent, while square has to be changed and is reported. The setters add no line
    // either. The ratio of 1.50 is 1536 divided by 1024, the picked size and not the chosen shape.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[MediaDimensionSettings] OpenAI size chosen → 1536x1024 (ratio: 1.50) for Landscape",
                         "[MediaDimensionSettings] Sora size chosen → 1280x720 (1280x720) for Landscape",
                         "[MediaDimensionSettings] Veo 3.1 coerced Square to 9:16 (supported ratios: 16:9 or 9:16).",
                     }));
}

// All three values differ from the defaults, so a second object that failed to read the file could
// not pass by falling back.
TEST_F(MediaDimensionSettingsTest, ChoicesSurviveANewSettingsObject) {
    MediaDimensionSettings& first = reopen();
    first.setSelectedAspectRatio(UserAspectRatio::fourFive);
    first.setSelectedBackgroundMode(PreprocessingBackgroundMode::white);
    first.setSelectedReferenceFitPolicy(ReferenceFitPolicy::fit);

    MediaDimensionSettings& second = reopen();
    EXPECT_EQ(second.selectedAspectRatio().get(), UserAspectRatio::fourFive);
    EXPECT_EQ(second.selectedBackgroundMode().get(), PreprocessingBackgroundMode::white);
    EXPECT_EQ(second.selectedReferenceFitPolicy().get(), ReferenceFitPolicy::fit);
    // The file keeps the raw texts, such as 4:5, and not the names used in the code. Changing a
    // raw text would make choices that are already stored unreadable.
    EXPECT_EQ(store().string("aspectRatio"), "4:5");
    EXPECT_EQ(store().string("backgroundMode"), "white");
    EXPECT_EQ(store().string("fitPolicy"), "fit");
}

// Each stored text is read back exactly; anything else falls back to the default and is replaced.
struct StoredCase {
    std::string_view name;
    // The whole content of the settings file, held as JSON so that a case can also store numbers,
    // lists or null where a text belongs.
    nlohmann::json stored;
    UserAspectRatio aspectRatio;
    PreprocessingBackgroundMode background;
    ReferenceFitPolicy fitPolicy;
};

TEST_F(MediaDimensionSettingsTest, StoredValuesThatAreNotOneOfTheTextsFallBackAndAreOverwritten) {
    using B = PreprocessingBackgroundMode;
    using F = ReferenceFitPolicy;
    using U = UserAspectRatio;
    // Only the row of valid texts expects values other than the defaults. Matching is exact: a
    // different case, a leading space or the ratio 16:9 in place of the label Landscape all count
    // as unknown. The strings with a NUL are given an explicit length; without it they would end
    // at the NUL and become the valid texts Square and fit.
    const std::vector<StoredCase> cases{
        {"nothing stored", nlohmann::json::object(), U::landscape, B::transparent, F::fill},
        {"valid texts",
         {{"aspectRatio", "3:4"}, {"backgroundMode", "black"}, {"fitPolicy", "fit"}},
         U::threeFour,
         B::black,
         F::fit},
        {"other spellings",
         {{"aspectRatio", "16:9"}, {"backgroundMode", "Black"}, {"fitPolicy", "FIT"}},
         U::landscape,
         B::transparent,
         F::fill},
        {"labels in other case",
         {{"aspectRatio", "square"}, {"backgroundMode", "WHITE"}, {"fitPolicy", " fit"}},
         U::landscape,
         B::transparent,
         F::fill},
        {"other types",
         {{"aspectRatio", 3}, {"backgroundMode", true}, {"fitPolicy", {{"fit", "fit"}}}},
         U::landscape,
         B::transparent,
         F::fill},
        {"nulls and lists",
         {{"aspectRatio", nullptr}, {"backgroundMode", {"black"}}, {"fitPolicy", 1e308}},
         U::landscape,
         B::transparent,
         F::fill},
        {"NUL and other letters",
         {{"aspectRatio", std::string("Square\0", 7)},
          {"backgroundMode", "bl\xc3\xa4"},
          {"fitPolicy", std::string("fit\0", 4)}},
         U::landscape,
         B::transparent,
         F::fill},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be in place before reopen, since the new store reads it.
        writeStored(c.stored);
        MediaDimensionSettings& settings = reopen();
        EXPECT_EQ(settings.selectedAspectRatio().get(), c.aspectRatio);
        EXPECT_EQ(settings.selectedBackgroundMode().get(), c.background);
        EXPECT_EQ(settings.selectedReferenceFitPolicy().get(), c.fitPolicy);
        // The store, and the file a next start reads, hold the texts of what was taken.
        const platform::SettingsStore reread(folder_ / "settings.json");
        // The store from reopen is still open at this point, so the replacement must have reached
        // the file as soon as the settings were built, without waiting for a setter or for the
        // store to close.
        EXPECT_EQ(reread.string("aspectRatio"), rawValue(c.aspectRatio));
        EXPECT_EQ(reread.string("backgroundMode"), rawValue(c.background));
        EXPECT_EQ(reread.string("fitPolicy"), rawValue(c.fitPolicy));
    }
}

// Two signals are told apart: the one on a setting fires when its value changes, the one on the
// store reports each key written.
TEST_F(MediaDimensionSettingsTest, EveryAssignmentIsStoredButOnlyAChangeIsObserved) {
    MediaDimensionSettings& settings = reopen();
    int notified = 0;
    std::vector<std::string> written;
    settings.selectedAspectRatio().changed().connect([&](UserAspectRatio) { ++notified; });
    settings.selectedReferenceFitPolicy().changed().connect([&](ReferenceFitPolicy) { ++notified; });
    // Connected after reopen, so the defaults written while loading are not counted.
    store().changed().connect([&](const std::string& key) { written.push_back(key); });

    // In an empty folder the settings start as landscape and fill, so these two calls repeat the
    // current values. Nothing is notified, yet both keys are written again, in the order of the
    // calls.
    settings.setSelectedAspectRatio(UserAspectRatio::landscape);
    settings.setSelectedReferenceFitPolicy(ReferenceFitPolicy::fill);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(written, (std::vector<std::string>{"aspectRatio", "fitPolicy"}));

    settings.setSelectedAspectRatio(UserAspectRatio::widescreen);
    EXPECT_EQ(notified, 1);
    // The two earlier writes and this one. The change caused one write and one notification.
    EXPECT_EQ(written.size(), 3U);
    EXPECT_EQ(store().string("aspectRatio"), "Widescreen");
}

TEST(MediaDimensionsTest, SizeTextsReadAsTwoIntegersOrNothing) {
    using Pair = std::optional<std::pair<int, int>>;
    // Empty pieces between separators are skipped, so x1024xx1536x still reads as 1024 and 1536,
    // but exactly two pieces must remain, which rules out 1:2:3. A piece may carry one sign and
    // otherwise only decimal digits: +-5, a space and 0x10 are refused. The number must fit an
    // int, so -2147483648 is read while 2147483648 is one too many.
    const std::vector<std::tuple<std::string_view, char, Pair>> cases{
        {"1024x1536", 'x', Pair{{1024, 1536}}},
        {"1920:1080", ':', Pair{{1920, 1080}}},
        {"x1024xx1536x", 'x', Pair{{1024, 1536}}},
        {"+5:-3", ':', Pair{{5, -3}}},
        {"auto", 'x', std::nullopt},
        {"", ':', std::nullopt},
        {"1:2:3", ':', std::nullopt},
        {"1920:1080", 'x', std::nullopt},
        {"+-5:3", ':', std::nullopt},
        {"1 :2", ':', std::nullopt},
        {"0x10:2", ':', std::nullopt},
        {"2147483648:1", ':', std::nullopt},
        {"99999999999999999999999:1", ':', std::nullopt},
        {"-2147483648:1", ':', Pair{{-2147483648, 1}}},
    };
    for (const auto& [text, separator, expected] : cases) {
        EXPECT_EQ(parseDimensions(text, separator), expected) << text;
    }
    // The text auto holds no numbers and parses to nothing, as above, but the automatic size must
    // still come out as 1024 by 1024.
    EXPECT_EQ(dimensions(OpenAIGPTImage1Size::automatic), (std::pair{1024, 1024}));
    EXPECT_EQ(dimensions(OpenAIGPTImage1Size::portrait1024x1536), (std::pair{1024, 1536}));
    EXPECT_EQ(dimensions(RunwayAlephRatio::r640x480), (std::pair{640, 480}));
    EXPECT_EQ(dimensions(SoraVideoSize::portrait1024x1792), (std::pair{1024, 1792}));
}

// The labels are partly words and partly ratios, and neither kind is read loosely: a small first
// letter or a slash instead of the colon gives nothing. The fallback for unknown stored shapes
// rests on the same strictness.
TEST(UserAspectRatioTest, IsMadeFromItsExactLabelOnly) {
    using platform::fromRawValue;
    EXPECT_EQ(fromRawValue<UserAspectRatio>("Widescreen"), UserAspectRatio::widescreen);
    EXPECT_EQ(fromRawValue<UserAspectRatio>("4:3"), UserAspectRatio::fourThree);
    EXPECT_EQ(fromRawValue<UserAspectRatio>("widescreen"), std::nullopt);
    EXPECT_EQ(fromRawValue<UserAspectRatio>("4/3"), std::nullopt);
}

}  // namespace
}  // namespace tamsel::clients
