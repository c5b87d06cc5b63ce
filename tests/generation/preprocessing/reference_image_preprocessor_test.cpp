/*
 * Tests the step that redraws the reference images of a video job at the frame size its provider
 * takes. configuration picks size and policy from the ruck and the user's settings, or nothing if
 * the job needs no redrawing; preprocess then draws each image item into the workspace's cache and
 * returns the new item list with one step record per image. The fixture's run() joins the two
 * calls. A picture that cannot be drawn is noted in its step, while a cache folder that cannot be
 * made fails the whole call.
 */
#include "generation/preprocessing/reference_image_preprocessor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_url.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/core/image_processing.hpp"

namespace tamsel::generation {
namespace {

namespace fs = std::filesystem;
using clients::MediaSize;
using clients::UserAspectRatio;
using Preprocessor = ReferenceImagePreprocessor;
using Provider = records::Ruck::Provider;
using records::PreprocessingBackgroundMode;
using records::PreprocessingStage;
using records::Ruck;
using records::Tolm;

// Either flag set to true makes the job a transition. For Gemini that decides whether there is a
// frame size at all; the table in the first test shows both cases.
constexpr std::string_view kTransition = R"({"forceDualImage":true,"forceTripleImage":false})";
constexpr std::string_view kPlainVideo = R"({"forceDualImage":false,"forceTripleImage":false})";

using tamsel::testing::pngBytes;

// The random id makes any two items unequal, and the tests also use it to find an item's log
// message.
Tolm item(Tolm::Kind kind, std::string dataRef, records::StringMap meta = {}) {
    Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    tolm.meta = std::move(meta);
    return tolm;
}

Tolm imageItem(int width = 40, int height = 30) {
    return item(Tolm::Kind::image, platform::makeDataURL("image/png", pngBytes(width, height)));
}

Ruck videoRuck(Provider provider, std::string_view parameters) {
    Ruck ruck;
    ruck.id = platform::Uuid::random();
    ruck.provider = provider;
    ruck.outputKind = Ruck::OutputKind::video;
    ruck.parametersJSON = std::string(parameters);
    return ruck;
}

class ReferenceImagePreprocessorTest : public ::testing::Test {
protected:
    void SetUp() override { platform::MainThread::initialize(); }

    // Changes the one settings object the test shares, so a later call replaces the earlier
    // choice. Leaving out the policy sets it back to fill.
    clients::MediaDimensionSettings& settings(UserAspectRatio shape,
                                              clients::ReferenceFitPolicy policy = clients::ReferenceFitPolicy::fill) {
        settings_->setSelectedAspectRatio(shape);
        settings_->setSelectedReferenceFitPolicy(policy);
        return *settings_;
    }

    // There are three outcomes to tell apart: a file error, a success without a value when nothing
    // had to be done, and a result with items and steps. The background is black throughout, which
    // means JPEG drawings.
    std::expected<std::optional<Preprocessor::Result>, platform::FileError> run(
        const std::vector<Tolm>& items, const Ruck& ruck, UserAspectRatio shape = UserAspectRatio::landscape) {
        return Preprocessor::preprocess(items, workspace_, ruck, PreprocessingBackgroundMode::black,
                                        Preprocessor::configuration(ruck, settings(shape)));
    }

    fs::path processed() const { return workspace_.assetsFolder() / "processed"; }

    // The order of these members matters: the store and the workspace take their paths from
    // folder_, and the settings are built on store_.
    testing::TempDir folder_;
    platform::SettingsStore store_{folder_ / "settings.json"};
    std::optional<clients::MediaDimensionSettings> settings_{std::in_place, store_};
    workspace::Workspace workspace_{folder_ / "Workspace"};
};

TEST_F(ReferenceImagePreprocessorTest, EachProviderGetsItsFrameSizeFromTheUsersShape) {
    struct Case {
        Provider provider;
        std::string_view parameters;
        UserAspectRatio shape;
        // Empty means that the provider's images are left as they are.
        std::optional<Preprocessor::Configuration> expected;
    };
    using P = clients::ReferenceFitPolicy;
    // Shape and job type act together. Runway gets 1584 × 672 for a widescreen plain video and 960
    // × 960 for a square one. Gemini is resized for transitions alone, and the last three
    // providers get no size even for a transition.
    const Case cases[] = {
        {Provider::openAI, kPlainVideo, UserAspectRatio::landscape, {{"openai.sora", {1280, 720}, P::fill}}},
        // Sora chooses between its two smaller sizes only, also for a tall shape.
        {Provider::openAI, "", UserAspectRatio::portrait, {{"openai.sora", {720, 1280}, P::fill}}},
        {Provider::runway, kTransition, UserAspectRatio::landscape, {{"runway", {1280, 720}, P::fill}}},
        {Provider::runway, kTransition, UserAspectRatio::portrait, {{"runway", {720, 1280}, P::fill}}},
        {Provider::runway, kPlainVideo, UserAspectRatio::widescreen, {{"runway", {1584, 672}, P::fill}}},
        {Provider::runway, kPlainVideo, UserAspectRatio::square, {{"runway", {960, 960}, P::fill}}},
        {Provider::gemini, kTransition, UserAspectRatio::landscape, {{"gemini", {1280, 720}, P::fill}}},
        {Provider::gemini,
         R"({"forceDualImage":false,"forceTripleImage":true})",
         UserAspectRatio::portrait,
         {{"gemini", {720, 1280}, P::fill}}},
        {Provider::gemini, kPlainVideo, UserAspectRatio::landscape, std::nullopt},
        // Parameters that do not decode are no transition.
        {Provider::gemini, "{not json", UserAspectRatio::landscape, std::nullopt},
        {Provider::gemini, "{}", UserAspectRatio::landscape, std::nullopt},
        {Provider::waveSpeed, kTransition, UserAspectRatio::landscape, std::nullopt},
        {Provider::compose, kTransition, UserAspectRatio::landscape, std::nullopt},
        {Provider::screenshot, kTransition, UserAspectRatio::landscape, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(platform::rawValue(c.provider)) + " " + std::string(c.parameters) + " " +
                     std::string(platform::rawValue(c.shape)));
        EXPECT_EQ(Preprocessor::configuration(videoRuck(c.provider, c.parameters), settings(c.shape)), c.expected);
    }
    // The table uses fill throughout; this extra call shows that the policy follows the setting
    // and is not fixed per provider.
    const auto fit = Preprocessor::configuration(videoRuck(Provider::openAI, kPlainVideo),
                                                 settings(UserAspectRatio::landscape, P::fit));
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->policy, P::fit);
}

TEST_F(ReferenceImagePreprocessorTest, ChangesNothingWithoutAVideoOfImagesForAProviderWithAFrameSize) {
    // Same provider and parameters as a job that would be processed, so the output kind alone
    // makes the difference.
    Ruck imageJob = videoRuck(Provider::openAI, kPlainVideo);
    imageJob.outputKind = Ruck::OutputKind::image;
    struct Case {
        std::string_view name;
        std::vector<Tolm> items;
        Ruck ruck;
    };
    const Case cases[] = {
        {"image job", {imageItem()}, imageJob},
        {"no items", {}, videoRuck(Provider::openAI, kPlainVideo)},
        {"no image", {item(Tolm::Kind::text, "a cat")}, videoRuck(Provider::runway, kTransition)},
        {"Gemini without a transition", {imageItem()}, videoRuck(Provider::gemini, kPlainVideo)},
        {"WaveSpeed", {imageItem()}, videoRuck(Provider::waveSpeed, kTransition)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.items, c.ruck);
        ASSERT_TRUE(result.has_value());
        // The call itself succeeded; the inner optional is what says that nothing was changed.
        EXPECT_FALSE(result->has_value());
    }
    // These cases are settled before the cache folder is made, so a job without work leaves
    // nothing behind.
    EXPECT_FALSE(fs::exists(processed()));
}

TEST_F(ReferenceImagePreprocessorTest, NormalisesOnlyTheImagesAndPointsThemAtTheDrawnFile) {
    const Tolm text = item(Tolm::Kind::text, "a slow pan");
    // A 4:3 picture for a 9:16 frame, so the drawing cannot just be the source under another name.
    Tolm image = imageItem(400, 300);
    // One entry that must be replaced and one that must survive: the drawing is a JPEG, and
    // shapeId has nothing to do with the file.
    image.meta = {{"mime", "image/png"}, {"shapeId", "shape:1"}};
    const Tolm video = item(Tolm::Kind::video, "data:video/mp4;base64,AAAA");

    const auto result = run({text, image, video}, videoRuck(Provider::gemini, kTransition), UserAspectRatio::portrait);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    // The first star opens the expected, the second the optional; both were checked above.
    const auto& [tolms, steps] = **result;

    ASSERT_EQ(tolms.size(), 3u);
    EXPECT_EQ(tolms[0], text);
    EXPECT_EQ(tolms[2], video);
    const Tolm& changed = tolms[1];
    EXPECT_EQ(changed.id, image.id);
    // The original picture stays in the item. Only the metadata leads to the drawing, so whoever
    // uses the item has to look there first.
    EXPECT_EQ(changed.dataRef, image.dataRef);
    EXPECT_EQ(changed.meta.at("shapeId"), "shape:1");
    // A black background is drawn as JPEG.
    EXPECT_EQ(changed.meta.at("mime"), "image/jpeg");
    EXPECT_EQ(changed.meta.at("assetMimeType"), "image/jpeg");
    const std::string& fileURL = changed.meta.at("fileURL");
    EXPECT_EQ(changed.meta.at("preprocessing:fileURL"), fileURL);
    EXPECT_EQ(changed.meta.at("preprocessing:normalized:fileURL"), fileURL);
    ASSERT_TRUE(fileURL.starts_with("file://"));
    // The scheme is cut off without decoding the rest, which works as long as the temporary path
    // holds no character that needs escaping.
    const fs::path drawn(fileURL.substr(std::string_view("file://").size()));
    EXPECT_EQ(drawn.parent_path(), processed());
    const auto bytes = platform::readFile(drawn);
    ASSERT_TRUE(bytes.has_value());
    const auto size = tolms::ImageProcessing::dimensions(*bytes);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 720);
    EXPECT_EQ(size->height, 1280);

    // Text and video items pass through without a step, so the number of steps follows the images,
    // not the items.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].stage, PreprocessingStage::imageNormalize);
    const auto& metadata = steps[0].metadata;
    EXPECT_EQ(metadata.at("provider"), "gemini");
    EXPECT_EQ(metadata.at("targetWidth"), "720");
    EXPECT_EQ(metadata.at("targetHeight"), "1280");
    EXPECT_EQ(metadata.at("policy"), "fill");
    EXPECT_EQ(metadata.at("preprocessing:normalized:cacheHit"), "false");
    EXPECT_EQ(metadata.at("preprocessing:normalized:background"), "black");
    // Four entries of the step itself (provider, the two target sides and policy) and the ten that
    // the normaliser reports.
    EXPECT_EQ(metadata.size(), 14u);
    for (const auto& [key, value] : metadata) {
        if (key.starts_with("preprocessing:normalized:")) {
            EXPECT_EQ(changed.meta.at(key), value) << key;
        }
    }
}

TEST_F(ReferenceImagePreprocessorTest, ASecondJobWithTheSameImageUsesTheCachedDrawing) {
    const Tolm image = imageItem();
    const Ruck ruck = videoRuck(Provider::openAI, kPlainVideo);
    const auto first = run({image}, ruck);
    // The first run returned a changed copy and left image alone, so both runs start from the same
    // bytes and settings and arrive at the same cache key.
    const auto second = run({image}, ruck);
    ASSERT_TRUE(first.has_value() && first->has_value());
    ASSERT_TRUE(second.has_value() && second->has_value());
    const auto& before = (*first)->tolms[0].meta;
    const auto& after = (*second)->tolms[0].meta;
    EXPECT_EQ(before.at("preprocessing:normalized:cacheHit"), "false");
    EXPECT_EQ(after.at("preprocessing:normalized:cacheHit"), "true");
    EXPECT_EQ(after.at("fileURL"), before.at("fileURL"));
    EXPECT_EQ((*second)->steps[0].metadata.at("provider"), "openai.sora");
    EXPECT_EQ((*second)->steps[0].metadata.at("targetWidth"), "1280");
}

TEST_F(ReferenceImagePreprocessorTest, AnImageThatCannotBeDrawnStaysAsItWasAndItsStepSaysWhy) {
    platform::LogCapture log;
    // Two failures at different points, one while finding the file and one while reading the
    // picture, followed by an image that works. The good one comes last to show that earlier
    // failures do not stop the loop.
    const Tolm missing = item(Tolm::Kind::image, "file:///nowhere/at/all.png");
    const Tolm broken = item(Tolm::Kind::image, "data:image/png;base64,bm90IGFuIGltYWdl");
    const Tolm good = imageItem();

    const auto result = run({missing, broken, good}, videoRuck(Provider::runway, kPlainVideo));
    ASSERT_TRUE(result.has_value() && result->has_value());
    const auto& [tolms, steps] = **result;
    ASSERT_EQ(tolms.size(), 3u);
    // Items that failed keep their place and content, so positions in the result still match the
    // input.
    EXPECT_EQ(tolms[0], missing);
    EXPECT_EQ(tolms[1], broken);
    EXPECT_NE(tolms[2], good);
    ASSERT_EQ(steps.size(), 3u);
    for (const std::size_t failed : {0u, 1u}) {
        const auto& metadata = steps[failed].metadata;
        // A failed step holds the provider and the reason and nothing else; code that reads steps
        // cannot count on a target size being there.
        EXPECT_EQ(metadata.size(), 2u);
        EXPECT_EQ(metadata.at("provider"), "runway");
        EXPECT_FALSE(metadata.at("error").empty());
    }
    EXPECT_EQ(steps[2].metadata.at("provider"), "runway");
    EXPECT_TRUE(log.contains(platform::LogLevel::error, "Video normalization failed for tolm " + missing.id.text()));
    EXPECT_TRUE(log.contains(platform::LogLevel::error, "Video normalization failed for tolm " + broken.id.text()));
}

TEST_F(ReferenceImagePreprocessorTest, HostileAssetNamesReadAndWriteNothingOutsideTheirFolders) {
    platform::LogCapture log;
    // A picture beside the assets folder that a name walking upwards would reach.
    folder_.writeFile("Workspace/secret.png", pngBytes(8, 8));
    folder_.writeFile("secret.png", pngBytes(8, 8));
    // The length of 15 keeps the zero byte. The whole name ends in .png, but a C function would
    // stop at the zero and open secret.png.
    const std::string withNul("secret.png\0.png", 15);
    // The names try the parent folder, an absolute path, an embedded zero byte and ids that climb
    // upwards, spread over the three metadata keys that can name an asset.
    const std::vector<records::StringMap> metas = {
        {{"kivoStoredFilename", "../secret.png"}},
        {{"assetFilename", "../../secret.png"}},
        {{"assetFilename", folder_.path().string() + "/secret.png"}},
        {{"kivoStoredFilename", withNul}},
        {{"assetId", ".."}},
        {{"assetId", "../secret"}},
    };
    std::vector<Tolm> items;
    for (const auto& meta : metas) {
        items.push_back(item(Tolm::Kind::image, "", meta));
    }
    const auto result = run(items, videoRuck(Provider::openAI, kPlainVideo));
    ASSERT_TRUE(result.has_value() && result->has_value());
    const auto& [tolms, steps] = **result;
    // A refused name is treated like any other picture that cannot be drawn: the item stays the
    // same and its step carries an error.
    EXPECT_EQ(tolms, items);
    ASSERT_EQ(steps.size(), items.size());
    for (const auto& step : steps) {
        EXPECT_TRUE(step.metadata.contains("error"));
    }
    // Only the (empty) cache folder was made.
    EXPECT_TRUE(fs::is_empty(processed()));
    // Walks the whole temporary folder, so a file written anywhere in it would show up, not just
    // one in the cache.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder_.path()));
        }
    }
    // The order of a directory walk is unspecified, so the list is sorted before it is compared.
    std::ranges::sort(files);
    // The two planted pictures, plus the settings file that the fixture's store writes when run()
    // sets the shape.
    EXPECT_EQ(files, (std::vector<fs::path>{"Workspace/secret.png", "secret.png", "settings.json"}));
}

TEST_F(ReferenceImagePreprocessorTest, FailsBeforeTouchingAnyItemWhenTheCacheFolderCannotBeMade) {
    // With a file in place of the assets folder, the cache folder below it cannot be created.
    folder_.writeFile("Workspace/assets", "a file where the folder belongs");
    const auto result = run({imageItem()}, videoRuck(Provider::openAI, kPlainVideo));
    ASSERT_FALSE(result.has_value());
    // The error names the cache folder itself, not the file that is in the way. It comes as the
    // call's own failure rather than as a step, since without the folder no image could be drawn.
    EXPECT_EQ(result.error().path, processed());
}

}  // namespace
}  // namespace tamsel::generation
