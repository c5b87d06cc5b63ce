/*
 * Runs pipeline steps one at a time on contexts built by the fixtures and checks the context,
 * error or events that come back. A step takes a context and returns a changed one or an error, so
 * most tests only call execute(); the price steps report through the context's event sink, which
 * runStep() records. The tests follow the order of a run: validating and generating, pricing,
 * loading inputs, constraining them, and turning intermediate results into outputs. Downloads go
 * to a fake HTTP server, files to a temporary directory, and uploads to fake uploaders, some of
 * which reveal whether the step works on several threads.
 */
#include "tolms/run/steps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>

#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/pipeline/pipeline_fixtures.hpp"

using namespace tolms;
using namespace tolms::testing;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::pngBytes;
using tamsel::testing::TempDir;
using E = PipelineEvent;

namespace {

// Runs one step on its own and keeps the events it reports.
struct StepRun {
    StepResult result;
    std::vector<PipelineEvent> events;
};

StepRun runStep(const PipelineStep& step, const PipelineContext& context) {
    // The sink shares ownership of the vector, since the context in the step's result may still
    // carry the sink after this function has returned; a reference to a local would dangle then.
    auto events = std::make_shared<std::vector<PipelineEvent>>();
    StepResult result =
        step.execute(context.withEventSink([events](const PipelineEvent& e) { events->push_back(e); }), {});
    return {std::move(result), *events};
}

// The text must be a valid URL, as the parse result is dereferenced without a check.
URL url(const std::string& text) {
    return *URL::parse(text);
}

// Charges `a` for an input image and `b` for a second of output video, so a line item shows which
// usage was counted.
PriceQuote::RateCard imagesAndSeconds(double a, double b) {
    return {"USD",
            {PriceQuote::Rate(PriceQuote::Unit::inputImages, a, 1),
             PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, b, 1)}};
}

}  // namespace

// ---- validate and generate ----

TEST(ValidateAndGenerateStepTest, ValidationFailsBeforeTheProviderIsCalled) {
    auto provider = std::make_shared<TestProvider>();
    auto model = std::make_shared<TestModel>();
    model->configure(ProviderType::wavespeed, "m");
    const auto tooMany = makeContext(InputBundle{.texts = {"a", "b"}}, model, provider);
    const auto refused = ValidateInputStep().execute(tooMany, {});
    ASSERT_FALSE(refused);
    // The expected error comes from the model's own validate(), which shows that the step passes
    // it on as it stands and keeps the test free of its wording.
    EXPECT_EQ(refused.error(), *model->validate(tooMany.input()).error().as<PipelineError::MissingRequiredInput>());

    // The setting "k" plays the part of a result left by an earlier step: validation has to hand
    // on intermediate results along with the inputs.
    const auto valid = makeContext(InputBundle{.texts = {"a"}}, model, provider).setting("k", 1);
    const auto passed = ValidateInputStep().execute(valid, {});
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->input(), valid.input());
    EXPECT_TRUE(passed->intermediateResult<int>("k"));
    // Counts over both runs, the refused one and the one that passed: validating does not call the
    // provider in either case.
    EXPECT_EQ(provider->generateCalls, 0);
}

TEST(ValidateAndGenerateStepTest, GenerateReturnsTheProvidersAnswerUnchanged) {
    auto provider = std::make_shared<TestProvider>();
    auto model = std::make_shared<TestModel>();
    model->configure(ProviderType::wavespeed, "m");
    provider->generation = [](const ProviderModelConfig&, const PipelineContext&, std::stop_token) {
        return std::expected<PipelineContext, PipelineError>(
            std::unexpected(PipelineError(PipelineError::RateLimited{12})));
    };
    // Executed directly, the step returns the bare RateLimited error, with nothing added.
    EXPECT_EQ(GenerateStep().execute(makeContext({}, model, provider), {}).error(),
              PipelineError(PipelineError::RateLimited{12}));

    const RunRecord run = record(pipeline({std::make_shared<ValidateInputStep>(), std::make_shared<GenerateStep>()},
                                          makeContext(InputBundle{.texts = {"a"}}, model, provider)));
    EXPECT_EQ(startedSteps(run), (std::vector<std::string>{"ValidateInput", "Generate"}));
    ASSERT_TRUE(run.failure);
    // Run inside a pipeline, the same error arrives wrapped with the name of the step that failed.
    // The wrapping is the pipeline's work, so steps must not add their own name.
    EXPECT_EQ(*run.failure, PipelineError::stepFailed("Generate", PipelineError::RateLimited{12}));
}

// ---- prices ----

TEST(PriceStepTest, UnpricedModelsAndProvidersWithoutAPriceListReportNothing) {
    // The model does have a rate card, but for wavespeed, while this provider is runway. The card
    // is looked up by provider type, so no price applies.
    auto provider = std::make_shared<TestProvider>(ProviderType::runway);
    auto model = std::make_shared<TestModel>();
    model->rateCards[ProviderType::wavespeed] = imagesAndSeconds(1, 1);
    // A raw charge already waiting in the context does not change that: with no rate card that
    // fits, ActualPriceStep leaves it unreported too.
    const auto context =
        makeContext({}, model, provider)
            .setting(PriceRawCharge::contextKey, PriceRawCharge{1, "USD", ProviderType::runway, "m", {}});
    for (const auto& withModel : {context, makeContext({}, std::make_shared<PlainModel>(), provider)}) {
        EXPECT_TRUE(runStep(EstimatePriceStep(), withModel).events.empty());
        EXPECT_TRUE(runStep(ActualPriceStep(), withModel).events.empty());
    }
}

TEST(PriceStepTest, EstimateAppliesThePriceListToTheEstimatedUsage) {
    auto model = std::make_shared<TestModel>();
    model->rateCards[ProviderType::wavespeed] = imagesAndSeconds(0.25, 0.5);
    model->estimate = PriceUsage{.inputImages = 2, .outputVideoSeconds = 8.0};
    const StepRun run = runStep(EstimatePriceStep(), makeContext({}, model));
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.events.size(), 1u);
    const auto* estimated = run.events[0].as<E::PriceEstimated>();
    ASSERT_NE(estimated, nullptr);
    EXPECT_EQ(estimated->quote.kind, PriceQuote::Kind::estimate);
    EXPECT_EQ(estimated->quote.modelId, "test-model");
    ASSERT_EQ(estimated->quote.lineItems.size(), 2u);
    // Two images at 0.25 make 0.5 and eight seconds at 0.5 make 4.0, together 4.5. These values
    // are exact in binary, so comparing doubles with EXPECT_EQ holds.
    EXPECT_EQ(estimated->quote.lineItems[0].total, 0.5);
    EXPECT_EQ(estimated->quote.lineItems[1].total, 4.0);
    EXPECT_EQ(estimated->quote.total, 4.5);
    // The estimate travels only as an event. It is not stored in the context under this key, so a
    // later step can't read it there.
    EXPECT_FALSE(run.result->intermediateResult<PriceQuote>("priceEstimate"));

    // No images in the bundle: no line item for them, and a quote is still reported.
    model->estimate = PriceUsage{.inputImages = 0};
    const StepRun zero = runStep(EstimatePriceStep(), makeContext({}, model));
    ASSERT_EQ(zero.events.size(), 1u);
    EXPECT_TRUE(zero.events[0].as<E::PriceEstimated>()->quote.lineItems.empty());
}

TEST(PriceStepTest, ActualPriceUsesReportedUsageThenOutputsThenTheEstimate) {
    auto model = std::make_shared<TestModel>();
    // The line items come out in the order of these rates, which the index checks below rely on: 0
    // is input tokens, 1 output tokens, 2 output images.
    model->rateCards[ProviderType::wavespeed] = {"USD",
                                                 {PriceQuote::Rate(PriceQuote::Unit::inputTokens, 1, 1000),
                                                  PriceQuote::Rate(PriceQuote::Unit::outputTokens, 2, 1000),
                                                  PriceQuote::Rate(PriceQuote::Unit::outputImages, 0.1, 1)}};
    model->estimate = PriceUsage{.inputTokens = 500, .outputTokens = 10, .outputImages = 9};
    // Inline image data and an image file count alike, which makes two images. No output tells how
    // many input tokens were used, so that figure can only come from the estimate.
    const PipelineContext base = makeContext({}, model)
                                     .adding(PipelineOutput::imageData("a", ImageFormat::png))
                                     .adding(PipelineOutput::imageFile("/tmp/b.png"))
                                     .adding(PipelineOutput::text("forty characters of text, more or less.."));

    // Takes the last event, because a raw charge is reported ahead of the calculated price. It may
    // only be used on runs that end with a PriceActual, since the cast is not checked.
    const auto quoteOf = [](const StepRun& run) { return run.events.back().as<E::PriceActual>()->quote; };
    const PriceQuote fromOutputs = quoteOf(runStep(ActualPriceStep(), base));
    EXPECT_EQ(fromOutputs.kind, PriceQuote::Kind::actual);
    ASSERT_EQ(fromOutputs.lineItems.size(), 3u);
    EXPECT_EQ(fromOutputs.lineItems[0].quantity, 500);  // input tokens from the estimate
    EXPECT_EQ(fromOutputs.lineItems[1].quantity, 10);   // the text output's 40 characters
    EXPECT_EQ(fromOutputs.lineItems[2].quantity, 2);    // two image outputs, not the estimated 9

    // Usage stored in the context wins over what the outputs suggest: 1200 tokens instead of the
    // text's 10. Output tokens stay at index 1, so the input tokens this usage leaves out still
    // have a line before them.
    const PriceQuote reported = quoteOf(runStep(ActualPriceStep(), base.with(PriceUsage{.outputTokens = 1200})));
    EXPECT_EQ(reported.lineItems[1].quantity, 1200);

    // A value of the wrong type under the usage key counts as no usage at all. The step neither
    // fails nor reports zero, but falls back to the outputs and arrives at the same quote.
    const PriceQuote mistyped =
        quoteOf(runStep(ActualPriceStep(), base.setting(PriceUsage::contextKey, std::string("x"))));
    EXPECT_EQ(mistyped, fromOutputs);

    const PriceRawCharge charge{0.42, "USD", ProviderType::wavespeed, "test-model", std::nullopt};
    // The provider's own charge of 0.42 does not replace the calculated price. Both are reported,
    // the raw charge first and unchanged.
    const StepRun both = runStep(ActualPriceStep(), base.setting(PriceRawCharge::contextKey, charge));
    ASSERT_EQ(both.events.size(), 2u);
    EXPECT_EQ(both.events[0], PipelineEvent(E::PriceRaw{charge}));
    EXPECT_NE(both.events[1].as<E::PriceActual>(), nullptr);
}

// ---- loading the inputs ----

class LoadInputStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.answer("GET", "/pic.png", Answer::text(200, "png bytes", "image/png"));
        // Has an image content type but no extension in its path, so it shows which of the two
        // decides the format.
        server.answer("GET", "/pic", Answer::text(200, "bytes", "image/png"));
        server.answer("GET", "/missing.png", Answer::text(404, "no"));
        // A success without a body, which is not the same as a failed download.
        server.answer("GET", "/empty.png", Answer::empty(204));
        server.answer("GET", "/clip.mp3", Answer::text(200, "mp3 bytes", "audio/mpeg"));
    }

    std::string at(const std::string& path) const { return server.baseUrl() + path; }
    PipelineInput remoteImage(const std::string& path) const { return PipelineInput::imageURL(url(at(path))); }

    FakeHttpServer server;
    TempDir dir;
};

TEST_F(LoadInputStepTest, WithoutAnUploaderRemoteMediaIsReadIntoMemory) {
    const auto inlined = PipelineInput::imageData("raw", ImageFormat::jpeg);
    const InputBundle bundle{.texts = {"t"},
                             .images = {inlined, remoteImage("/pic.png"), remoteImage("/empty.png")},
                             .audios = {PipelineInput::audioURL(url(at("/clip.mp3")))},
                             .positionedImages = {PositionedImageReference(remoteImage("/pic.png"), 1.0)}};
    const auto loaded = LoadInputStep().execute(makeContext(bundle), {});
    ASSERT_TRUE(loaded) << loaded.error().message();
    const InputBundle& result = loaded->input();
    EXPECT_EQ(result.texts, bundle.texts);
    // Each item is replaced at its own place in the list. The inline jpeg passes through
    // untouched, and the 204 answer counts as loaded, giving a png of zero bytes.
    EXPECT_EQ(result.images,
              (std::vector<PipelineInput>{inlined, PipelineInput::imageData("png bytes", ImageFormat::png),
                                          PipelineInput::imageData("", ImageFormat::png)}));
    EXPECT_EQ(result.audios, std::vector<PipelineInput>{PipelineInput::audioData("mp3 bytes", AudioFormat::mp3)});
    ASSERT_EQ(result.positionedImages.size(), 1u);
    // Only the picture inside a positioned reference is exchanged; its position is carried over.
    EXPECT_EQ(result.positionedImages[0].position(), 1.0);
    EXPECT_EQ(result.positionedImages[0].image(), PipelineInput::imageData("png bytes", ImageFormat::png));
    // No credential travels with these downloads.
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(LoadInputStepTest, WhatCannotBeLoadedFailsWithItsReason) {
    struct Case {
        PipelineInput input;
        PipelineError error;
    };
    // "/pic" fails although the server calls it image/png, because the format is taken from the
    // path's extension, which is empty here. A video among the images is refused by its kind.
    // Local files report the system's reason: in the last case %00 decodes to a NUL byte, which
    // would cut a C path short at "/pictures/a", so it ends as an invalid argument instead of
    // naming another file.
    const Case cases[] = {
        {remoteImage("/pic"), PipelineError::InvalidInputFormat{"known image format", ""}},
        {remoteImage("/missing.png"), PipelineError::DownloadFailed{at("/missing.png"), "HTTP 404"}},
        {PipelineInput::videoURL(url(at("/v.mp4"))),
         PipelineError::InvalidInputFormat{"image", "videoURL(" + at("/v.mp4") + ")"}},
        {PipelineInput::imageURL(url("file:///nonexistent/a.png")),
         PipelineError::DownloadFailed{"file:///nonexistent/a.png", "No such file or directory"}},
        {PipelineInput::imageURL(url("file:///pictures/a%00.png")),
         PipelineError::DownloadFailed{"file:///pictures/a%00.png", "Invalid argument"}},
    };
    for (const Case& c : cases) {
        const auto loaded = LoadInputStep().execute(makeContext(InputBundle{.images = {c.input}}), {});
        ASSERT_FALSE(loaded) << c.input.description();
        EXPECT_EQ(loaded.error(), c.error) << loaded.error().message();
    }
}

TEST_F(LoadInputStepTest, ListsLoadOneAfterAnotherAndTheFirstListInOrderDecides) {
    // Within a list the first failure ends the loading, so "/missing.png" decides and the image
    // after it is not requested. Between lists the place in the bundle counts and not the time:
    // whatever becomes of the audio, the images come before it.
    const InputBundle bundle{.images = {remoteImage("/pic.png"), remoteImage("/missing.png"), remoteImage("/pic")},
                             .audios = {PipelineInput::audioURL(url(at("/nothing.wav")))}};
    const auto loaded = LoadInputStep().execute(makeContext(bundle), {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), PipelineError(PipelineError::DownloadFailed{at("/missing.png"), "HTTP 404"}));
    EXPECT_TRUE(server.requestsTo("GET", "/pic").empty());  // the third image is never loaded
}

TEST_F(LoadInputStepTest, WithAnUploaderInlineAndLocalMediaAreUploaded) {
    // The upper-case "JPG" is uploaded as "jpeg" below, so extensions are matched without regard
    // to case and jpg is taken as another spelling of jpeg.
    const auto local = dir.writeFile("photo.JPG", "jpg bytes");
    auto uploader = std::make_shared<UploadingProvider>();
    // One image of each sort: inline bytes are uploaded, an https address is left as it is, and a
    // file address is read from disk and then uploaded.
    const InputBundle bundle{.images = {PipelineInput::imageData("inline", ImageFormat::png),
                                        PipelineInput::imageURL(url("https://cdn.example/a.png")),
                                        PipelineInput::imageURL(url("file://" + local.string()))},
                             .videos = {PipelineInput::videoData("mov", VideoFormat::mov)}};
    const auto loaded = LoadInputStep(uploader).execute(makeContext(bundle), {});
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->input().images[1], bundle.images[1]);
    const auto uploads = uploader->uploads();
    ASSERT_EQ(uploads.size(), 3u);
    // Compared as a set because images and videos load at the same time, so the order in which
    // uploads are recorded is not fixed. The count is checked first, since a set would hide a
    // duplicate.
    std::set<std::pair<std::string, std::string>> sent;
    for (const auto& upload : uploads) {
        sent.insert({upload.data, upload.format});
    }
    EXPECT_EQ(sent, (std::set<std::pair<std::string, std::string>>{
                        {"inline", "png"}, {"jpg bytes", "jpeg"}, {"mov", "mov"}}));
    // The uploaded images stand at positions 0 and 2, where their sources were, around the
    // untouched remote one.
    for (const PipelineInput& image : {loaded->input().images[0], loaded->input().images[2]}) {
        ASSERT_NE(image.as<PipelineInput::ImageURL>(), nullptr);
        EXPECT_EQ(image.as<PipelineInput::ImageURL>()->url.host(), "uploads.test");
    }

    // The uploader's error becomes the step's error without any wrapping.
    uploader->failure = PipelineError(PipelineError::UploadFailed{"quota"});
    EXPECT_EQ(LoadInputStep(uploader).execute(makeContext(bundle), {}).error(),
              PipelineError(PipelineError::UploadFailed{"quota"}));
}

// Image and video uploads that each wait (a few seconds at most) for the other to have begun: run
// one after another, the first would give up waiting. Each fails with its own error when told to;
// the image's failure comes only after the video's.
class MeetingUploader : public TestProvider, public InputUploader {
public:
    // Left empty, the upload succeeds. Both failures must be set before execute(), as the uploads
    // read them without a lock and on different threads.
    std::optional<PipelineError> imageFailure;
    std::optional<PipelineError> videoFailure;

    std::expected<URL, PipelineError> uploadImage(const Bytes&, ImageFormat, const RequestModifier&,
                                                  std::stop_token) const override {
        // The image waits for the video's signal before it fails. The wait's result is dropped on
        // purpose: after a time-out the image fails all the same, so with only imageFailure set it
        // merely takes the full kWait longer.
        return meet(
            imageBegun_, videoBegun_, imageFailure, [this] { (void)videoEnded_.try_acquire_for(kWait); },
            "https://uploads.test/image.png");
    }
    std::expected<URL, PipelineError> uploadVideo(const Bytes&, VideoFormat, const RequestModifier&,
                                                  std::stop_token) const override {
        // Signals that the video is about to fail. meet() calls this only when a failure is set,
        // so a video that succeeds sends no signal.
        return meet(
            videoBegun_, imageBegun_, videoFailure, [this] { videoEnded_.release(); },
            "https://uploads.test/video.mp4");
    }

private:
    // Limits each wait, so that uploads made one after another end in a failed test and not in a
    // hang.
    static constexpr std::chrono::seconds kWait{5};

    template <class BeforeFailing>
    static std::expected<URL, PipelineError> meet(std::binary_semaphore& mine, std::binary_semaphore& other,
                                                  const std::optional<PipelineError>& failure,
                                                  BeforeFailing beforeFailing, const char* uploaded) {
        // Announcing itself must come before waiting for the other: the other way round, both
        // uploads would wait until the time ran out. A release that comes before the other side
        // waits is not lost, so it doesn't matter which upload starts first.
        mine.release();
        if (!other.try_acquire_for(kWait)) {
            return std::unexpected(PipelineError(PipelineError::UploadFailed{"the other upload never began"}));
        }
        if (failure) {
            beforeFailing();
            return std::unexpected(*failure);
        }
        return *URL::parse(uploaded);
    }

    // All three start at zero, for "not happened yet", and are mutable because the upload methods
    // are const. A binary semaphore can only be counted on to hold one release, so an uploader
    // serves one image and one video, and each run below gets a new one.
    mutable std::binary_semaphore imageBegun_{0};
    mutable std::binary_semaphore videoBegun_{0};
    mutable std::binary_semaphore videoEnded_{0};
};

TEST(LoadInputStepTogetherTest, ListsOfEachKindLoadAtTheSameTimeAndTheBundlesOrderPicksTheError) {
    const InputBundle bundle{.images = {PipelineInput::imageData("i", ImageFormat::png)},
                             .videos = {PipelineInput::videoData("v", VideoFormat::mp4)}};
    const auto together = std::make_shared<MeetingUploader>();
    // Success is the proof that the uploads overlapped, since each returns its URL only after it
    // has seen the other begin.
    const auto loaded = LoadInputStep(together).execute(makeContext(bundle), {});
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->input().images[0], PipelineInput::imageURL(*URL::parse("https://uploads.test/image.png")));
    EXPECT_EQ(loaded->input().videos[0], PipelineInput::videoURL(*URL::parse("https://uploads.test/video.mp4")));

    // The video fails first, yet the images come first in the bundle: theirs is the step's error.
    const auto bothFail = std::make_shared<MeetingUploader>();
    bothFail->imageFailure = PipelineError(PipelineError::UploadFailed{"image quota"});
    bothFail->videoFailure = PipelineError(PipelineError::UploadFailed{"video quota"});
    const auto failed = LoadInputStep(bothFail).execute(makeContext(bundle), {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), PipelineError(PipelineError::UploadFailed{"image quota"})) << failed.error().message();
}

// Notes the thread each upload ran on.
class ThreadNotingUploader : public UploadingProvider {
public:
    std::set<std::thread::id> threads() const {
        // Returns a copy made under the lock, so the caller can go through it without holding the
        // mutex.
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format, const RequestModifier& auth,
                                                  std::stop_token stop) const override {
        // Noted first, then handed to the base class, so that uploads() still records the upload
        // as usual.
        note();
        return UploadingProvider::uploadImage(data, format, auth, std::move(stop));
    }
    std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format, const RequestModifier& auth,
                                                  std::stop_token stop) const override {
        note();
        return UploadingProvider::uploadVideo(data, format, auth, std::move(stop));
    }

private:
    void note() const {
        std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
    }
    // Uploads may come from two threads at once, and through const methods, hence the lock and the
    // mutable members.
    mutable std::mutex mutex_;
    mutable std::set<std::thread::id> threads_;
};

TEST(LoadInputStepTogetherTest, OnlyListsBesideAnotherGetAThreadOfTheirOwn) {
    // One list: loaded right on the step's thread, with no thread for the empty ones.
    const auto alone = std::make_shared<ThreadNotingUploader>();
    const InputBundle images{.images = {PipelineInput::imageData("i", ImageFormat::png)}};
    ASSERT_TRUE(LoadInputStep(alone).execute(makeContext(images), {}));
    EXPECT_EQ(alone->threads(), std::set{std::this_thread::get_id()});

    // Two lists: one of them elsewhere.
    const auto two = std::make_shared<ThreadNotingUploader>();
    InputBundle both = images;
    both.videos = {PipelineInput::videoData("v", VideoFormat::mp4)};
    ASSERT_TRUE(LoadInputStep(two).execute(makeContext(both), {}));
    // The set would hold a single id if both lists had shared a thread. Which of the two lists
    // moves to another thread is left open.
    EXPECT_EQ(two->threads().size(), 2u);
    EXPECT_EQ(two->uploads().size(), 2u);
}

// ---- constraints on the inputs ----

TEST(ConstraintStepTest, FormatSteps) {
    const auto jpeg = PipelineInput::imageData("j", ImageFormat::jpeg);
    const auto context = makeContext(InputBundle{.images = {jpeg}});
    // The error names the allowed formats first and the one found second.
    EXPECT_EQ(ConstrainImageFormatStep({ImageFormat::png}).execute(context, {}).error(),
              PipelineError(PipelineError::InvalidInputFormat{"png", "jpeg"}));
    // An empty list of formats allows nothing, rather than everything; the allowed part of the
    // error is then empty.
    EXPECT_EQ(ConstrainImageFormatStep({}).execute(context, {}).error(),
              PipelineError(PipelineError::InvalidInputFormat{"", "jpeg"}));
    // An image given by address passes although its path ends in ".jpeg" and only png is allowed:
    // the check looks at inline data and not at extensions.
    EXPECT_TRUE(
        ConstrainImageFormatStep({ImageFormat::png})
            .execute(makeContext(InputBundle{.images = {PipelineInput::imageURL(url("https://x/a.jpeg"))}}), {}));
    // Even an empty list passes here, because the bundle holds no video to check.
    EXPECT_TRUE(ConstrainVideoFormatStep({}).execute(context, {}));
    EXPECT_EQ(ConstrainAudioFormatStep({AudioFormat::wav})
                  .execute(makeContext(InputBundle{.audios = {PipelineInput::audioData("a", AudioFormat::ogg)}}), {})
                  .error(),
              PipelineError(PipelineError::InvalidInputFormat{"wav", "ogg"}));
}

TEST(ConstraintStepTest, ByteAndTokenLimits) {
    // The text is five characters but six bytes, as the accented letter takes two in UTF-8. With
    // four image bytes that makes 10, and the remote image adds nothing. The limit is inclusive:
    // 10 passes, and one more audio byte gives 11 and the error.
    const InputBundle tenBytes{.texts = {"h\xc3\xa9llo"},
                               .images = {PipelineInput::imageData("1234", ImageFormat::png),
                                          PipelineInput::imageURL(url("https://x/a.png"))}};
    EXPECT_TRUE(ConstrainByteSizeStep(10).execute(makeContext(tenBytes), {}));
    InputBundle eleven = tenBytes;
    eleven.audios = {PipelineInput::audioData("x", AudioFormat::mp3)};
    EXPECT_EQ(ConstrainByteSizeStep(10).execute(makeContext(eleven), {}).error(),
              PipelineError(PipelineError::InputTooLarge{10, 11}));

    // The count is characters divided by characters per token, rounded down: 11 / 4 = 2.75 gives
    // 2, which is still within the limit, while 12 / 4 gives 3 and fails.
    EXPECT_TRUE(ConstrainTokenSizeStep(2, 4.0).execute(makeContext(InputBundle{.texts = {"elevenchars"}}), {}));
    EXPECT_EQ(ConstrainTokenSizeStep(2, 4.0).execute(makeContext(InputBundle{.texts = {"twelve chars"}}), {}).error(),
              PipelineError(PipelineError::TokenLimitExceeded{2, 3}));
    // A family emoji of several code points is one character.
    EXPECT_TRUE(ConstrainTokenSizeStep(0, 4.0).execute(
        makeContext(InputBundle{.texts = {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                                          "ab"}}),
        {}));
    // With zero characters per token there is no finite count, and the text is refused rather than
    // let through.
    EXPECT_FALSE(ConstrainTokenSizeStep(0, 0.0).execute(makeContext(InputBundle{.texts = {"a"}}), {}));
}

TEST(ConstraintStepTest, ImageDimensionsRedrawInlineImagesOnly) {
    const std::string source = pngBytes(200, 100);
    const InputBundle bundle{
        .texts = {"keep"},
        .images = {PipelineInput::imageData(source, ImageFormat::png), PipelineInput::imageURL(url("https://x/a.png"))},
        .positionedImages = {PositionedImageReference(PipelineInput::imageData(source, ImageFormat::png), 0.25)}};
    // The source is 2:1 and the target 4:3, so getting exactly 64 by 48 shows that fill meets the
    // requested size whatever the source's shape. The given output format also turns the png into
    // a jpeg.
    const auto redrawn = ConstrainImageDimensionsStep(64, 48, ScaleMode::fill, ImageFormat::jpeg, Color::black())
                             .execute(makeContext(bundle), {});
    ASSERT_TRUE(redrawn) << redrawn.error().message();
    const InputBundle& result = redrawn->input();
    EXPECT_EQ(result.texts, bundle.texts);
    // The remote image keeps its place and its address, as there are no inline bytes to redraw.
    EXPECT_EQ(result.images[1], bundle.images[1]);
    ASSERT_EQ(result.images[0].imageFormat(), ImageFormat::jpeg);
    EXPECT_EQ(ImageProcessing::dimensions(result.images[0].as<PipelineInput::ImageData>()->data), (Dimensions{64, 48}));
    EXPECT_EQ(result.positionedImages[0].position(), 0.25);
    EXPECT_EQ(ImageProcessing::dimensions(result.positionedImages[0].image().as<PipelineInput::ImageData>()->data),
              (Dimensions{64, 48}));

    // Without an output format the image is encoded again in the format it came in.
    const auto keepsFormat = ConstrainImageDimensionsStep(10, 10, ScaleMode::fit, std::nullopt, Color::black())
                                 .execute(makeContext(InputBundle{.images = {bundle.images[0]}}), {});
    ASSERT_TRUE(keepsFormat);
    EXPECT_EQ(keepsFormat->input().images[0].imageFormat(), ImageFormat::png);

    // The bytes decide, not the declared format: data labelled png that can't be decoded fails the
    // step instead of passing unchanged.
    const auto corrupt =
        ConstrainImageDimensionsStep(10, 10, ScaleMode::fit, std::nullopt, Color::black())
            .execute(makeContext(InputBundle{.images = {PipelineInput::imageData("nope", ImageFormat::png)}}), {});
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().message(), "Task failed: Image resize failed: Invalid image data");
}

TEST(ConstraintStepTest, PassThroughSteps) {
    const auto context =
        makeContext(InputBundle{.texts = {"t"}, .videos = {PipelineInput::videoData("v", VideoFormat::mp4)}});
    // These steps hand the input on whatever their limits say: neither a minimum width of 9999 nor
    // a duration limit of 0 stops the video. A pipeline can't rely on them to refuse anything.
    const StepList steps{
        std::make_shared<ConstrainVideoDimensionsStep>(DimensionConstraints{.minWidth = 9999}, ScaleMode::fit),
        std::make_shared<ConstrainVideoDurationStep>(0), std::make_shared<ConstrainAudioDurationStep>(-1)};
    for (const auto& step : steps) {
        const auto passed = step->execute(context, {});
        ASSERT_TRUE(passed) << step->name();
        EXPECT_EQ(passed->input(), context.input());
    }
}

// ---- intermediate results into outputs ----

TEST(FileStepTest, Base64ToFile) {
    TempDir dir;
    const Base64ToFileStep step("b64", "picture", OutputFileFormat::image(ImageFormat::jpeg));
    // A missing value is no error: the step adds no output and the run goes on. A value that isn't
    // a string, like the 12 below, is treated the same way.
    EXPECT_TRUE(step.execute(makeContext(), {})->outputs().empty());
    EXPECT_TRUE(step.execute(makeContext().setting("b64", 12), {})->outputs().empty());
    // "aGk=" is Base64 for "hi". Without an output directory the decoded bytes stay in memory, as
    // an image in the step's format.
    EXPECT_EQ(step.execute(makeContext().setting("b64", std::string("aGk=")), {})->outputs(),
              std::vector<PipelineOutput>{PipelineOutput::imageData("hi", ImageFormat::jpeg)});

    GenerationOptions options;
    options.outputDirectory = dir.path();
    // With an output directory the bytes are written to a file named after the step's base name
    // and format, "picture.jpeg", and the output refers to that file instead of carrying the data.
    const auto written =
        step.execute(makeContext({}, nullptr, nullptr, options).setting("b64", std::string("aGk=")), {});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->outputs(), std::vector<PipelineOutput>{PipelineOutput::imageFile(dir / "picture.jpeg")});
    EXPECT_EQ(dir.readFile("picture.jpeg"), "hi");
    // Decoding is strict: a line break inside the text is not skipped. Unlike a missing value, a
    // string that is present but malformed fails the step.
    EXPECT_EQ(step.execute(makeContext().setting("b64", std::string("a\nGk=")), {}).error(),
              PipelineError(PipelineError::Base64DecodingFailed{}));
}

TEST(FileStepTest, DownloadToFile) {
    FakeHttpServer server;
    server.answer("GET", "/v", Answer::text(200, "video"));
    server.answer("GET", "/404", Answer::text(404, "no"));
    TempDir dir;
    const DownloadToFileStep step("u", "clip", OutputFileFormat::video(VideoFormat::webm));
    const auto withUrl = [&](std::string value, GenerationOptions options = {}) {
        return makeContext({}, nullptr, nullptr, std::move(options)).setting("u", std::move(value));
    };
    // Text that doesn't parse as a URL counts as no result, so there is neither an output nor an
    // error. Only a real address that can't be fetched fails.
    EXPECT_TRUE(step.execute(withUrl("not a url"), {})->outputs().empty());
    // The video format comes from the step alone, since the path has no extension to go by.
    EXPECT_EQ(step.execute(withUrl(server.baseUrl() + "/v"), {})->outputs(),
              std::vector<PipelineOutput>{PipelineOutput::videoData("video", VideoFormat::webm)});
    EXPECT_EQ(step.execute(withUrl(server.baseUrl() + "/404"), {}).error(),
              PipelineError(PipelineError::DownloadFailed{server.baseUrl() + "/404", "HTTP 404"}));
    // A signed address is named without its signature.
    EXPECT_EQ(step.execute(withUrl(server.baseUrl() + "/404?_jwt=signed-token#part"), {}).error(),
              PipelineError(PipelineError::DownloadFailed{server.baseUrl() + "/404", "HTTP 404"}));
    // So is a transfer that breaks off, with the transport's reason.
    server.answer("GET", "/cut", Answer::dropped());
    const auto cut = step.execute(withUrl(server.baseUrl() + "/cut?_jwt=signed-token"), {});
    ASSERT_FALSE(cut);
    const auto* broken = cut.error().as<PipelineError::DownloadFailed>();
    ASSERT_NE(broken, nullptr) << cut.error().message();
    EXPECT_EQ(broken->url, server.baseUrl() + "/cut");
    // The wording depends on the transport, so the test only asks that there is a reason.
    EXPECT_FALSE(broken->reason.empty());

    // The step does not create a missing output directory. The download itself succeeds, yet the
    // failed write is reported as DownloadFailed too, with the address and the system's reason.
    GenerationOptions missing;
    missing.outputDirectory = dir / "missing";
    const auto unwritable = step.execute(withUrl(server.baseUrl() + "/v", missing), {});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(),
              PipelineError(PipelineError::DownloadFailed{server.baseUrl() + "/v", "No such file or directory"}));
}

TEST(FileStepTest, TaskAndTextSteps) {
    // The id is read from the key given to the step and comes out under the fixed key
    // "pendingTaskId", where a later step can find it.
    const auto waited = WaitForTaskStep("task", 60, 2).execute(makeContext().setting("task", std::string("t-9")), {});
    EXPECT_EQ(waited->intermediateResult<std::string>("pendingTaskId"), "t-9");

    // The separator goes between texts and not after the last one. The joined text becomes an
    // intermediate result, not an output.
    const TextConcatenateStep join("\n");
    EXPECT_EQ(join.execute(makeContext(InputBundle{.texts = {"a", "b"}}), {})
                  ->intermediateResult<std::string>("concatenatedText"),
              "a\nb");
    // With no texts an empty string is still stored, so a reader of the key finds a value rather
    // than nothing.
    EXPECT_EQ(join.execute(makeContext(), {})->intermediateResult<std::string>("concatenatedText"), "");
}
