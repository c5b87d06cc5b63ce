// Running jobs on the canvas: the placeholder each job's status events drive, the result that takes
// its place, and the results kept for later when there is no place. Driven through the notifier,
// as the jobs report, against a page whose functions record their calls, and against the real page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cerrno>

#include <fmt/format.h>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/resources.hpp"
#include "records/interaction_manifest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using platform::Uuid;
using records::GenerationContext;
using records::GenerationError;
using records::GenerationEvent;
using records::Ruck;
using records::Tolm;
using namespace std::chrono_literals;
namespace functions = page::functions;
namespace fs = std::filesystem;
using records::StringMap;

// Pads the number to twelve digits, so uuid(7) ends in 000000000007. Ids made here share the same
// leading zeros, which is why names built from the start of an id read 000000 or 00000000 in the
// expectations below. Tests that need distinct leading digits parse their own id.
Uuid uuid(int n) {
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)).value();
}

// Parent and page stay unset, because the fitting tests depend on position and size alone.
page::PlaceholderBounds bounds(double x, double y, double width, double height) {
    return {.x = x, .y = y, .width = width, .height = height, .parentId = std::nullopt, .pageId = std::nullopt};
}

std::string pngDataURL(int width, int height) {
    return "data:image/png;base64," + platform::base64Encode(testing::pngBytes(width, height));
}

// The fit takes the smaller of the two ratios between placeholder and media, then centres the
// frame on the side that has room left.
TEST(GenerationResultPlacement, MediaFitIntoThePlaceholderKeepingTheirShape) {
    struct Case {
        double width, height;
        page::PlaceholderBounds placeholder;
        std::optional<FittedFrame> expected;
    };
    // In the first case the ratios are 400/1024 and 300/1024. The smaller gives 300 × 300, and the
    // 100 left over in width moves x from 100 to 150. In the third, 400/1920 gives 400 × 225 and y
    // is (400 − 225) / 2 = 87.5. The last case has positive finite sizes, yet its scale of
    // 400/1e300 makes the width underflow to zero, so checking the inputs alone is not enough.
    const Case cases[] = {
        {1024, 1024, bounds(100, 100, 400, 300), FittedFrame{150, 100, 300, 300}},
        {640, 360, bounds(0, 0, 640, 360), FittedFrame{0, 0, 640, 360}},
        {1920, 1080, bounds(0, 0, 400, 400), FittedFrame{0, 87.5, 400, 225}},
        // Sizes that leave no frame give none, never a division's infinity.
        {0, 100, bounds(0, 0, 400, 400), std::nullopt},
        {100, 100, bounds(0, 0, 0, 400), std::nullopt},
        {std::nan(""), 100, bounds(0, 0, 400, 400), std::nullopt},
        {100, 100, bounds(std::numeric_limits<double>::infinity(), 0, 400, 400), std::nullopt},
        {1e-300, 1e300, bounds(0, 0, 400, 400), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitIntoPlaceholder(c.width, c.height, c.placeholder), c.expected) << c.width << "×" << c.height;
    }
}

// A result can point to its file through a file URL or plain path in its meta, through its
// dataRef, or through a bare file name looked up in the job's outputs folder. Whichever way it
// comes, the file has to exist and lie in the workspace.
TEST(GenerationResultPlacement, OnlyAResultsOwnFileInsideTheWorkspaceIsFound) {
    testing::TempDir workspace;
    testing::TempDir elsewhere;
    const Uuid job = uuid(7);
    // The folder name comes from the same function the lookup relies on, so the test follows any
    // change in how job folders are named.
    const auto output =
        workspace.writeFile(fs::path("interactions") / records::packFolderName(job) / "outputs" / "out.png", "png");
    const auto foreign = elsewhere.writeFile("secret.png", "png");
    // This file really exists inside the workspace, three levels above the job's outputs. The
    // climbing name in the refused list therefore fails because it leaves the outputs folder, not
    // because nothing is there.
    workspace.writeFile("assets/kept.png", "png");

    // The default dataRef is inline data and names no file, so a case that sets only meta is
    // decided by meta alone.
    auto item = [](StringMap meta, std::string dataRef = "data:image/png;base64,AAAA") {
        return Tolm{.id = uuid(1), .kind = Tolm::Kind::image, .dataRef = std::move(dataRef), .meta = std::move(meta)};
    };
    const std::optional<fs::path> folder = workspace.path();
    EXPECT_EQ(locateGeneratedFile(item({{"fileURL", "file://" + output.string()}}), job, folder), output);
    EXPECT_EQ(locateGeneratedFile(item({{"fileURL", output.string()}}), job, folder), output);
    // With empty meta the file URL in dataRef is the only lead to the file.
    EXPECT_EQ(locateGeneratedFile(item({}, "file://" + output.string()), job, folder), output);
    EXPECT_EQ(locateGeneratedFile(item({{"filename", "out.png"}}), job, folder), output);
    // A gone file URL goes on to the job's outputs.
    EXPECT_EQ(locateGeneratedFile(item({{"fileURL", "file:///nowhere/x.png"}, {"filename", "out.png"}}), job, folder),
              output);

    // Each of these must give nothing rather than an error. The name with a zero byte is built
    // with an explicit length of 9 to keep the byte and the x after it. Code that passed it on as
    // a C string would stop at the zero and find the real out.png. A web address is not a local
    // file, and a plain name that is missing from the outputs has nothing further to fall back on.
    const std::vector<Tolm> refused = {
        item({{"fileURL", "file://" + foreign.string()}}),
        item({{"fileURL", foreign.string()}}),
        item({}, "file://" + foreign.string()),
        item({{"fileURL",
               "file://" +
                   (workspace.path() / "interactions" / ".." / ".." / foreign.lexically_relative("/")).string()}}),
        item({{"filename", "../../../assets/kept.png"}}),
        item({{"filename", ".."}}),
        item({{"filename", std::string("out.png\0x", 9)}}),
        item({{"fileURL", "https://example.com/out.png"}}),
        item({{"filename", "missing.png"}}),
    };
    for (const Tolm& tolm : refused) {
        EXPECT_EQ(locateGeneratedFile(tolm, job, folder), std::nullopt) << tolm.meta.begin()->second;
    }
    // The name alone would match, but without a workspace folder there is no place to look in and
    // nothing to check a path against.
    EXPECT_EQ(locateGeneratedFile(item({{"filename", "out.png"}}), job, std::nullopt), std::nullopt);
}

// A text of the limit and one code point more, whose last kept character takes three bytes.
std::string textBeyondTheLimit(std::string_view tail) {
    // One less than the limit in single bytes, then a three-byte character, makes exactly the
    // limit in code points but two bytes more. A cut made by counting bytes would split the € and
    // leave invalid UTF-8.
    std::string text(kTextShapeCharacterLimit - 1, 'a');
    text += "€";
    text += tail;
    return text;
}

TEST(TextResultPlacement, ATextBeyondTheLimitShowsItsBeginningAndWhereTheWholeIs) {
    const std::string atTheLimit = textBeyondTheLimit("");
    // A text of exactly the limit comes back unchanged, without a notice, so the path given here
    // must not show up.
    EXPECT_EQ(textShapeText(atTheLimit, fs::path("/unused")), atTheLimit);

    // The tail has ten code points, ü counting as one although it takes two bytes. The notice must
    // therefore say 100010, while the string is 100013 bytes long.
    const std::string longer = textBeyondTheLimit("ü and more");
    const std::string beginning = atTheLimit;
    // The notice stands before the text, separated by an empty line, and is added on top of the
    // 100000 characters instead of taking some of them away.
    EXPECT_EQ(textShapeText(longer, fs::path("/home/a/interactions/RUCK_1/outputs/out.txt")),
              "[This shape holds the first 100000 of the text's 100010 characters. The whole text is in "
              "/home/a/interactions/RUCK_1/outputs/out.txt.]\n\n" +
                  beginning);
    // When the whole text could not be stored, the reason takes the place of the path. The
    // beginning is still shown, so a full disk does not cost the user the visible part.
    EXPECT_EQ(textShapeText(longer, std::unexpected(std::string("disk full"))),
              "[This shape holds the first 100000 of the text's 100010 characters. The whole text could not be "
              "kept: disk full]\n\n" +
                  beginning);
}

// Keeping a text must neither duplicate a copy the job already wrote nor overwrite a file with
// other contents.
TEST(TextResultPlacement, TheWholeTextIsTheJobsOwnCopyOrOneWrittenBesideIt) {
    // Written in capitals on purpose: the expected file names carry the first eight digits in
    // lower case, 6f1c2b9e. An id from uuid() would have only zeros there and could not show this.
    const Uuid job = Uuid::parse("6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value();
    const std::string text = textBeyondTheLimit("the end");
    const fs::path outputs = fs::path("interactions") / records::packFolderName(job) / "outputs";
    struct Case {
        std::string label;
        StringMap meta;
        std::vector<std::pair<std::string, std::string>> files;  // in the outputs folder before
        std::string kept;                                        // the name that holds the text after
    };
    // The first case has no name in its meta, so the existing copy has to be recognised from what
    // lies in the folder, next to a file that does not match. In the last, out.txt and out_2.txt
    // both hold other bytes, so numbering moves on to the first free name, out_3.txt. A name with
    // a path in it is dropped entirely and the default name is used.
    const Case cases[] = {
        {"the job's own copy",
         {},
         {{"notes.txt", "other"}, {"out_openai_6f1c2b9e.txt", text}},
         "out_openai_6f1c2b9e.txt"},
        {"named by the result", {{"filename", "result.txt"}}, {}, "result.txt"},
        {"no name", {}, {}, "out_text_6f1c2b9e.txt"},
        {"a name that leads elsewhere", {{"filename", "../escape.txt"}}, {}, "out_text_6f1c2b9e.txt"},
        {"a name taken by other bytes",
         {{"filename", "out.txt"}},
         {{"out.txt", "other"}, {"out_2.txt", "more"}},
         "out_3.txt"},
    };
    // A fresh workspace for each case keeps files left by one from changing which name is free in
    // the next.
    for (const auto& c : cases) {
        testing::TempDir workspace;
        for (const auto& [name, bytes] : c.files) workspace.writeFile((outputs / name).string(), bytes);
        const Tolm tolm{.id = uuid(1), .kind = Tolm::Kind::text, .dataRef = text, .meta = c.meta};
        const auto kept = keepWholeText(tolm, job, workspace.path());
        ASSERT_TRUE(kept) << c.label << ": " << kept.error().message();
        EXPECT_EQ(*kept, workspace.path() / outputs / c.kept) << c.label;
        EXPECT_EQ(platform::readFile(*kept).value_or(""), text) << c.label;
        // Files that were there before must keep their bytes, including those whose names the
        // result asked for.
        for (const auto& [name, bytes] : c.files) {
            EXPECT_EQ(platform::readFile(workspace.path() / outputs / name).value_or(""), bytes) << c.label;
        }
        // The job folder, one level above outputs, is where ../escape.txt would have landed.
        EXPECT_FALSE(fs::exists(workspace.path() / outputs.parent_path() / "escape.txt")) << c.label;
    }

    // A regular file sits where a folder is needed, so creating the outputs folder fails with
    // ENOTDIR. The error has to carry the folder that could not be made, since no file name has
    // been reached yet.
    testing::TempDir blocked;
    blocked.writeFile("interactions", "a file where the folder goes");
    const Tolm tolm{.id = uuid(1), .kind = Tolm::Kind::text, .dataRef = text};
    const auto refused = keepWholeText(tolm, job, blocked.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().path, blocked.path() / outputs);
    EXPECT_EQ(refused.error().code, ENOTDIR);
}

// The presenter runs against a page that records each call and gives the answers set in SetUp.
// Tests replace single answers to play a page that has lost a placeholder or cannot make a shape.
class PresenterTest : public testing::RecordingPageCanvasTest {
protected:
    // The base fixture sets up first, and a fatal failure there ends this setup before the
    // presenter is used. The workspace and the pending tracker share one folder and are in place
    // before a test sends its first event.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RecordingPageCanvasTest::SetUp());
        presenter().setPendingResults(pending);
        coordinator.setWorkspace(workspace::Workspace{workspaceDir.path()});
        // The removal answers with this position whatever size the placeholder was created with.
        // Expected frames of placed results are therefore worked out from 400 × 300 at (100, 100),
        // not from the size in PreparingGeneration.
        answerWith(functions::KivoRemovePlaceholderAndReturnPosition::kName,
                   {{"x", 100}, {"y", 100}, {"width", 400}, {"height", 300}, {"pageId", "page:one"}});
        answerWith(functions::KivoCreateRovazPlaceholder::kName, "shape:placeholder");
        answerWith(functions::KivoUpdateRovazPlaceholderStatus::kName, true);
        answerWith(functions::KivoUpdatePlaceholderElapsedTime::kName, true);
        answerWith(functions::KivoUpdatePlaceholderError::kName, true);
        // The ids answered here are the keys under which placed results are later looked up in
        // coordinator.tolms().
        answerWith(functions::KivoCreateTldrawImageShape::kName, "shape:image");
        answerWith(functions::KivoCreateTldrawVideoShape::kName, "shape:video");
        answerWith(functions::KivoCreateTldrawTextShape::kName, "shape:text");
    }

    GenerationPresenter& presenter() { return coordinator.generation(); }

    // The default selection spans x from 10 to 310 and y from 20 to 220, and the placeholder
    // positions in the tests are derived from it. Passing nullopt leaves the geometry unset, which
    // leads to the fixed anchor.
    static GenerationContext job(int n, Ruck::Provider provider = Ruck::Provider::openAI,
                                 Ruck::OutputKind kind = Ruck::OutputKind::image,
                                 std::optional<records::Rect> selection = records::Rect{{10, 20}, {300, 200}}) {
        GenerationContext context{.interactionId = uuid(n), .provider = provider, .outputKind = kind};
        if (selection) context.selectionGeometry = records::SelectionGeometry{.bounds = *selection};
        return context;
    }

    // Events enter through the notifier, the way running jobs report, so the presenter's
    // subscription is tested along with its handling.
    void send(const GenerationContext& context, GenerationEvent::Value event, std::string message = "") {
        presenter().notifier().statusEvents().send(
            {context.interactionId, context, GenerationEvent{std::move(event)}, std::move(message)});
    }

    // Declared before pending, whose initialiser reads this path. Members are initialised in the
    // order of declaration, so swapping the two would read a folder that does not exist yet.
    testing::TempDir workspaceDir;
    records::InProgressRuckTracker& inProgress = coordinator.inProgress;
    std::shared_ptr<records::PendingResultTracker> pending =
        std::make_shared<records::PendingResultTracker>(workspaceDir.path());
};

// Follows one job from start to placed image. The in-progress entry exists while the job runs and
// is gone once its result has its shape.
TEST_F(PresenterTest, AJobsPlaceholderFollowsItsStatusAndItsResultTakesItsPlace) {
    const GenerationContext context = job(1);
    // The message is not used for this event: the placeholder's first text is built from the
    // output kind, as the expected call shows.
    send(context, GenerationEvent::PreparingGeneration{640, 480}, "ignored");
    send(context, GenerationEvent::GenerationQueued{}, "Queued at openAI");
    // The emoji and the quotation marks check that the text survives being passed into the page's
    // script.
    send(context, GenerationEvent::GenerationWarning{}, "Slow provider ⚠️ \"today\"");
    const json started = takeCalls(3);
    ASSERT_EQ(started.size(), 3u) << started.dump();
    // Beside the selection's right edge and top, one cascade step in; the size as expected.
    EXPECT_EQ(started[0], json::parse(fmt::format(
                              R"(["kivoCreateRovazPlaceholder",360,70,640,480,"{}","Preparing image generation..."])",
                              context.interactionId.text())));
    EXPECT_EQ(inProgress.context(context.interactionId),
              (records::InProgressRuckContext{.collectionSlug = "main", .pageId = std::nullopt, .provider = "openAI"}));
    EXPECT_EQ(started[1],
              json::array({"kivoUpdateRovazPlaceholderStatus", context.interactionId.text(), "Queued at openAI"}));
    // The event's own text, unchanged.
    EXPECT_EQ(started[2], json::array({"kivoUpdateRovazPlaceholderStatus", context.interactionId.text(),
                                       "Slow provider ⚠️ \"today\""}));

    // A 1024 × 1024 picture into the 400 × 300 placeholder at (100, 100); no file, so inline.
    const Tolm result{.id = uuid(90),
                      .kind = Tolm::Kind::image,
                      .dataRef = pngDataURL(1024, 1024),
                      .meta = {{"filename", "gone.png"}}};
    send(context, GenerationEvent::GenerationComplete{result}, "Image generation complete");
    const json finished = callsUntil(functions::KivoCreateTldrawImageShape::kName);
    // Exactly two calls, in this order: the removal has to come first because its answer supplies
    // the position and page for the new shape.
    ASSERT_EQ(finished.size(), 2u) << finished.dump();
    EXPECT_EQ(finished[0], json::array({"kivoRemovePlaceholderAndReturnPosition", context.interactionId.text()}));
    const json& image = finished[1];
    EXPECT_EQ(image[1], json({{"type", "dataUrl"}, {"src", result.dataRef}, {"mimeType", "image/png"}}));
    EXPECT_EQ(image[2], "generated_000000.png");
    // The ratio 300/1024 gives 300 × 300, centred in the width at 100 + 50. The JSON library
    // compares whole and floating numbers by value, so 150 here matches a 150.0 from the page.
    EXPECT_EQ(json::array({image[3], image[4], image[5], image[6]}), json::array({150, 100, 300, 300}));
    // The last argument, page:one, is the page from the removal's answer, so the image lands on
    // the page where the placeholder stood.
    EXPECT_EQ(json::array({image[7], image[8], image[9], image[10], image[11]}),
              json::array({context.interactionId.text(), false, true, nullptr, "page:one"}));

    // The shape is registered only after the page has answered with its id. The checks below have
    // to wait for that, or they would look at the job in mid-placement.
    ASSERT_TRUE(MainThread::runUntil([&] { return coordinator.tolms().contains("shape:image"); }, 30s));
    EXPECT_FALSE(inProgress.contains(context.interactionId));
    EXPECT_EQ(pending->pendingResultCount(), 0u);
}

TEST_F(PresenterTest, PlaceholdersCascadeAndFallBackToTheFixedAnchor) {
    CanvasStateModel state;
    presenter().setCanvasState(&state);
    for (int n = 1; n <= 3; ++n) send(job(n), GenerationEvent::PreparingGeneration{100, 100});
    // Taking the three calls first makes sure the three jobs have used their cascade steps before
    // the index is reset.
    json calls = takeCalls(3);
    // The selection changed: the cascade starts again.
    state.placeholderOffsetIndex.set(0);
    // Capturing starts after the first three jobs, so the message about missing geometry can come
    // only from the fourth, which has no selection.
    LogCapture logs;
    send(job(4, Ruck::Provider::gemini, Ruck::OutputKind::audio, std::nullopt),
         GenerationEvent::PreparingGeneration{50, 60});
    for (const json& call : takeCalls(1)) calls.push_back(call);
    ASSERT_EQ(calls.size(), 4u);
    std::vector<std::pair<double, double>> places;
    for (const json& call : calls) places.emplace_back(call[1].get<double>(), call[2].get<double>());
    // The selection's right edge is 310 and its top 20. Each step adds 50 to both: 360/70,
    // 410/120, 460/170. Without the steps, jobs started from one selection would cover each other.
    // The fourth place owes nothing to the selection rectangle.
    EXPECT_EQ(places, (std::vector<std::pair<double, double>>{{360, 70}, {410, 120}, {460, 170}, {250, 150}}));
    EXPECT_EQ(calls[3][6], "Preparing audio generation...");
    // One job since the reset, so one step: a job without a selection advances the cascade too.
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 1);
    EXPECT_TRUE(logs.contains(LogLevel::error, "⚠️ Placeholder missing geometry; using live selection"));
}

TEST_F(PresenterTest, AFailureShowsOnThePlaceholderAndACancelRemovesIt) {
    struct Case {
        Ruck::Provider provider;
        GenerationError error;
        bool retryable;
        std::string providerText;
    };
    // A timeout can be retried and a missing authenticator cannot, while an API error brings its
    // own flag, here true with 503 and false with 400. The provider is sent in capitals.
    const Case cases[] = {
        {Ruck::Provider::gemini, GenerationError::timeout("Gemini"), true, "GEMINI"},
        {Ruck::Provider::waveSpeed, GenerationError::apiError({"busy"}, 503, true), true, "WAVESPEED"},
        {Ruck::Provider::openAI, GenerationError::apiError({"bad"}, 400, false), false, "OPENAI"},
        {Ruck::Provider::runway, GenerationError::missingAuthenticator("Runway"), false, "RUNWAY"},
    };
    int n = 10;
    for (const Case& c : cases) {
        // A new id for each case, since placeholders and the tracker are both keyed by it.
        const GenerationContext context = job(++n, c.provider);
        send(context, GenerationEvent::PreparingGeneration{10, 10});
        send(context, GenerationEvent::GenerationFailed{c.error}, "It broke");
        const json calls = callsUntil(functions::KivoUpdatePlaceholderError::kName);
        EXPECT_EQ(calls.back(), json::array({"kivoUpdatePlaceholderError", context.interactionId.text(), "It broke",
                                             c.retryable, c.providerText}));
        // The job stops counting as running although its placeholder stays on the canvas to show
        // the error.
        EXPECT_FALSE(inProgress.contains(context.interactionId));
    }

    const GenerationContext cancelled = job(20);
    send(cancelled, GenerationEvent::PreparingGeneration{10, 10});
    send(cancelled, GenerationEvent::CancelingGeneration{});
    const json calls = callsUntil(functions::KivoRemovePlaceholderAndReturnPosition::kName);
    // Cancelling uses the same page call as finishing, but the returned position goes unused: no
    // shape follows, and nothing is kept as pending.
    EXPECT_EQ(calls.back(), json::array({"kivoRemovePlaceholderAndReturnPosition", cancelled.interactionId.text()}));
    EXPECT_FALSE(inProgress.contains(cancelled.interactionId));
    EXPECT_EQ(pending->pendingResultCount(), 0u);
}

// Three ways to end without a shape: the placeholder is gone, the page refuses to make the shape,
// or the kind has no shape. In each the result must end up in the pending tracker instead of being
// lost.
TEST_F(PresenterTest, AResultWithoutAPlaceOrAShapeIsKeptAsPending) {
    LogCapture logs;
    // The placeholder is gone: kept with the collection and page recorded when the job began.
    CanvasStateModel state;
    state.currentCanvasPageId.set("page:two");
    presenter().setCanvasState(&state);
    const GenerationContext gone = job(30);
    send(gone, GenerationEvent::PreparingGeneration{10, 10});
    // Waits until the start has been handled, so that page:two is recorded before the current page
    // changes.
    callsUntil(functions::KivoCreateRovazPlaceholder::kName);
    // A null answer is how the page says it has no such placeholder.
    answerWith(functions::KivoRemovePlaceholderAndReturnPosition::kName, nullptr);
    // Moving to another page before the job ends separates the recorded page from the current one.
    // The entry must say page:two, where the job began.
    state.currentCanvasPageId.set("page:three");
    const Tolm text{.id = uuid(91), .kind = Tolm::Kind::text, .dataRef = "A poem"};
    send(gone, GenerationEvent::GenerationComplete{text});
    ASSERT_TRUE(MainThread::runUntil([&] { return pending->hasPendingResult(gone.interactionId); }, 30s));
    auto entry = pending->pendingResult(gone.interactionId);
    EXPECT_EQ(entry->collectionSlug, "main");
    EXPECT_EQ(entry->pageId, "page:two");
    EXPECT_EQ(entry->resultTolm.dataRef, "A poem");
    EXPECT_TRUE(logs.contains(LogLevel::error, fmt::format("Placeholder not found for {} - saving to pending results",
                                                           gone.interactionId.text())));
    EXPECT_FALSE(inProgress.contains(gone.interactionId));

    // No start was seen and the page makes no shape: kept as an orphan, without slug or page.
    answerWith(functions::KivoRemovePlaceholderAndReturnPosition::kName,
               {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}});
    // The answer is a string, like a proper shape id, but it reports an error. Taking it for an id
    // would register a shape that does not exist and lose the result.
    answerWith(functions::KivoCreateTldrawTextShape::kName, "Error: no editor");
    const GenerationContext orphan = job(31);
    // Sent without a PreparingGeneration, so the in-progress tracker has no entry to take a
    // collection or page from.
    send(orphan, GenerationEvent::GenerationComplete{text});
    ASSERT_TRUE(MainThread::runUntil([&] { return pending->hasPendingResult(orphan.interactionId); }, 30s));
    EXPECT_EQ(pending->pendingResult(orphan.interactionId)->collectionSlug, std::nullopt);
    EXPECT_TRUE(logs.contains(LogLevel::error, fmt::format("Saved orphaned result for {} - no context available",
                                                           orphan.interactionId.text())));

    // An audio result has no shape here.
    const GenerationContext audio = job(32);
    send(audio, GenerationEvent::GenerationComplete{Tolm{.id = uuid(92), .kind = Tolm::Kind::audio}});
    ASSERT_TRUE(MainThread::runUntil([&] { return pending->hasPendingResult(audio.interactionId); }, 30s));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Unsupported result tolm kind: audio"));
}

// A file URL that leads out of the workspace is passed over, and the inline data in dataRef is
// placed instead.
TEST_F(PresenterTest, AFileOutsideTheWorkspaceIsNeverCopiedAndTheResultGoesInline) {
    testing::TempDir elsewhere;
    const auto foreign = elsewhere.writeFile("private.mp4", "not for the canvas");
    const GenerationContext context = job(40, Ruck::Provider::runway, Ruck::OutputKind::video);
    // The size is given as text in meta, and the frame is worked out from it: the smaller ratio,
    // 400/1920, gives 400 × 225, and y becomes 100 + (300 − 225) / 2 = 137.5.
    const Tolm video{.id = uuid(93),
                     .kind = Tolm::Kind::video,
                     .dataRef = "data:video/mp4;base64,AAAA",
                     .meta = {{"fileURL", "file://" + foreign.string()}, {"width", "1920"}, {"height", "1080"}}};
    send(context, GenerationEvent::GenerationComplete{video});
    const json calls = callsUntil(functions::KivoCreateTldrawVideoShape::kName);
    // The provenance of the placed video may follow it.
    const auto placed =
        std::ranges::find_if(calls, [](const json& call) { return call[0] == "kivoCreateTldrawVideoShape"; });
    ASSERT_NE(placed, calls.end());
    const json& shape = *placed;
    EXPECT_EQ(shape[1], json({{"type", "dataUrl"}, {"src", "data:video/mp4;base64,AAAA"}, {"mimeType", "video/mp4"}}));
    EXPECT_EQ(shape[2], "generated_000000.mp4");
    // 1920 × 1080 into 400 × 300 at (100, 100).
    EXPECT_EQ(json::array({shape[3], shape[4], shape[5], shape[6]}), json::array({100, 137.5, 400, 225}));
    EXPECT_FALSE(fs::exists(workspaceDir / "assets")) << "nothing copied";
}

// Times are held per job until the timer fires, so a newer one replaces an older one that has not
// gone out yet.
TEST_F(PresenterTest, ElapsedTimesGoOutOnOneTimerTheNewestOfEachJob) {
    const GenerationContext first = job(50);
    const GenerationContext second = job(51);
    auto& elapsed = presenter().notifier().elapsedTimeEvents();
    // The 12.34 is replaced by 125.9, which reads 2m 5s because the seconds are cut, not rounded.
    // Below a minute one decimal is shown, and since 59.96 is still below it, rounding gives 60.0s
    // rather than 1m 0s.
    elapsed.send({first.interactionId, 12.34});
    elapsed.send({second.interactionId, 59.96});
    elapsed.send({first.interactionId, 125.9});
    ASSERT_TRUE(MainThread::runUntil([&] { return presenter().pendingElapsedTimes().size() == 2; }, 30s));
    EXPECT_TRUE(presenter().isTicking());
    EXPECT_EQ(presenter().pendingElapsedTimes(),
              (std::map<Uuid, std::string>{{first.interactionId, "2m 5s"}, {second.interactionId, "60.0s"}}));

    // A job that ends sends no more of its time.
    send(second, GenerationEvent::CancelingGeneration{});
    json calls = json::array();
    // Other calls, such as the removal caused by the cancel, can be mixed in and are filtered out.
    for (const json& call : callsUntil(functions::KivoUpdatePlaceholderElapsedTime::kName)) {
        if (call[0] == "kivoUpdatePlaceholderElapsedTime") calls.push_back(call);
    }
    EXPECT_EQ(calls,
              json::array({json::array({"kivoUpdatePlaceholderElapsedTime", first.interactionId.text(), "2m 5s"})}));
    // With nothing to send the timer rests.
    EXPECT_TRUE(MainThread::runUntil([&] { return !presenter().isTicking(); }, 30s));
}

// A finished job's long text: the shape gets the beginning and the line that says where the rest
// is, and the job's folder holds the whole text.
TEST_F(PresenterTest, ATextResultBeyondTheLimitIsPlacedAsItsBeginningAndKeptWhole) {
    const GenerationContext context = job(70, Ruck::Provider::waveSpeed, Ruck::OutputKind::text);
    // 5000 characters beyond the limit, so the shape's text and the kept file must differ.
    const std::string text = textBeyondTheLimit(std::string(5000, 'z'));
    const Tolm result{
        .id = uuid(95), .kind = Tolm::Kind::text, .dataRef = text, .meta = {{"filename", "out_text_00000000.txt"}}};
    send(context, GenerationEvent::GenerationComplete{result});
    const json calls = callsUntil(functions::KivoCreateTldrawTextShape::kName);
    // The dump is shortened because the call holds a text of about 100000 characters.
    ASSERT_EQ(calls.size(), 2u) << calls.dump().substr(0, 500);
    const fs::path kept = workspaceDir.path() / "interactions" / records::packFolderName(context.interactionId) /
                          "outputs" / "out_text_00000000.txt";
    EXPECT_EQ(calls[1][1], textShapeText(text, kept));
    // The text shape takes the placeholder's corner and its width of 400. The job id follows
    // directly, so no height is passed.
    EXPECT_EQ(json::array({calls[1][2], calls[1][3], calls[1][4], calls[1][5]}),
              json::array({100, 100, 400, context.interactionId.text()}));
    EXPECT_EQ(platform::readFile(kept).value_or(""), text);
    ASSERT_TRUE(MainThread::runUntil([&] { return coordinator.tolms().contains("shape:text"); }, 30s));
}

// The real page: status events make a placeholder shape, and a success replaces it with the image
// at the same place.
class RealPagePresenterTest : public ::testing::Test {
protected:
    // GTK has to be initialised before any widget is made, and once for the whole suite is enough.
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }

    void SetUp() override {
        // Skipping leaves SetUp early, but GoogleTest still runs TearDown, which is why view and
        // context start as null and view is checked there.
        if (!fs::exists(platform::resourceRoot() / "web" / "index.html")) GTEST_SKIP() << "the page is not built";
        context = webkit_web_context_new();
        // The handler must be on the context before a view loads the page through it.
        handler.install(context);
        canvas.emplace(context, coordinator);
        // A new widget has a floating reference. Sinking it makes this fixture an owner, matched
        // by the unref in TearDown.
        view = g_object_ref_sink(canvas->makeView());
        canvas->updateView(view);
        // The editor is ready once it answers with its document.
        ASSERT_TRUE(MainThread::runUntil([&] { return store().contains("document:document"); }, 120s));
    }

    void TearDown() override {
        if (view == nullptr) return;
        canvas->dismantleView(view);
        g_object_unref(view);
        g_object_unref(context);
    }

    // The page answers asynchronously, so the main loop is run until the answer is in, even when
    // this is called inside another runUntil condition. A failed call gives an empty object, in
    // which lookups find nothing, so a waiting test simply asks again.
    json store() {
        std::optional<std::string> text;
        bool done = false;
        coordinator.channel().evaluate<functions::KivoGetCanvasState>({}, [&](auto answer) {
            if (answer) text = *answer;
            done = true;
        });
        MainThread::runUntil([&] { return done; }, 30s);
        return text ? json::parse(*text)["store"] : json::object();
    }

    std::vector<json> shapesOfType(const json& records, std::string_view type) {
        std::vector<json> found;
        for (const auto& [id, record] : records.items()) {
            // The store also holds records that are not shapes, such as the document. Checking
            // typeName first keeps type from being read on a record that may not have it, which a
            // const json does not allow.
            if (record["typeName"] == "shape" && record["type"] == type) found.push_back(record);
        }
        return found;
    }

    void send(const GenerationContext& context, GenerationEvent::Value event, std::string message = "") {
        coordinator.generation().notifier().statusEvents().send(
            {context.interactionId, context, GenerationEvent{std::move(event)}, std::move(message)});
    }

    WebAppSchemeHandler handler{platform::resourceRoot(), "web"};
    WebKitWebContext* context = nullptr;
    // Declared before canvas, which is built from it, so the canvas is destroyed first.
    tamsel::testing::OwnCoordinator coordinator;
    std::optional<CanvasWebView> canvas;
    WebKitWebView* view = nullptr;
    records::InProgressRuckTracker& inProgress = coordinator.inProgress;
};

TEST_F(RealPagePresenterTest, StatusMakesAPlaceholderAndSuccessPutsTheImageInItsPlace) {
    GenerationContext job{
        .interactionId = uuid(60), .provider = Ruck::Provider::gemini, .outputKind = Ruck::OutputKind::image};
    job.selectionGeometry = records::SelectionGeometry{.bounds = records::Rect{{0, 0}, {100, 100}}};
    send(job, GenerationEvent::PreparingGeneration{400, 300});
    send(job, GenerationEvent::CheckingGenerationStatus{2}, "Checking gemini status (attempt 2)...");
    coordinator.generation().notifier().elapsedTimeEvents().send({job.interactionId, 3.0});

    std::vector<json> placeholders;
    // The elapsed time goes out on a timer, after the status calls, so finding the placeholder is
    // not enough: the wait ends when 3.0s has arrived as well.
    ASSERT_TRUE(MainThread::runUntil(
        [&] {
            placeholders = shapesOfType(store(), "rovaz-placeholder");
            return placeholders.size() == 1 && placeholders[0]["props"]["elapsedTime"] == "3.0s";
        },
        30s));
    const json& placeholder = placeholders[0];
    // The selection ends at x = 100 with its top at 0, and one cascade step of 50 gives (150, 50).
    EXPECT_EQ(placeholder["x"], 150);
    EXPECT_EQ(placeholder["y"], 50);
    EXPECT_EQ(placeholder["props"]["w"], 400);
    EXPECT_EQ(placeholder["props"]["h"], 300);
    EXPECT_EQ(placeholder["props"]["interactionId"], job.interactionId.text());
    EXPECT_EQ(placeholder["props"]["statusMessage"], "Checking gemini status (attempt 2)...");

    // A wide picture: fitted to the placeholder's width, centred on its height.
    const Tolm result{.id = uuid(94), .kind = Tolm::Kind::image, .dataRef = pngDataURL(200, 100)};
    send(job, GenerationEvent::GenerationComplete{result});
    std::vector<json> images;
    ASSERT_TRUE(MainThread::runUntil(
        [&] {
            images = shapesOfType(store(), "image");
            return images.size() == 1;
        },
        30s));
    // Read again after the image has appeared, so the check that the placeholder is gone covers
    // the state after the exchange.
    const json records = store();
    EXPECT_TRUE(shapesOfType(records, "rovaz-placeholder").empty());
    // The ratios are 400/200 = 2 and 300/100 = 3, so the picture becomes 400 × 200, and y is 50 +
    // (300 − 200) / 2 = 100.
    EXPECT_EQ(images[0]["x"], 150);
    EXPECT_EQ(images[0]["y"], 100);
    EXPECT_EQ(images[0]["props"]["w"], 400);
    EXPECT_EQ(images[0]["props"]["h"], 200);
    EXPECT_EQ(images[0]["meta"]["kivoDenInteractionId"], job.interactionId.text());
    // An image shape holds no picture data itself. It names an asset record in the same store, and
    // that record's src must be the unchanged data URL.
    EXPECT_EQ(records[images[0]["props"]["assetId"].get<std::string>()]["props"]["src"], result.dataRef);
    ASSERT_TRUE(
        MainThread::runUntil([&] { return coordinator.tolms().contains(images[0]["id"].get<std::string>()); }, 30s));

    // A failure shows on its placeholder, which stays.
    GenerationContext failing = job;
    // A new id makes this a separate job with the same selection, so its events cannot touch the
    // finished one.
    failing.interactionId = uuid(61);
    send(failing, GenerationEvent::PreparingGeneration{100, 100});
    send(failing, GenerationEvent::GenerationFailed{GenerationError::timeout("Gemini")}, "Gemini request timed out");
    std::vector<json> shown;
    // The first placeholder was replaced by its image, so the single one left belongs to the
    // failing job.
    ASSERT_TRUE(MainThread::runUntil(
        [&] {
            shown = shapesOfType(store(), "rovaz-placeholder");
            return shown.size() == 1 && shown[0]["props"]["isError"] == true;
        },
        30s));
    EXPECT_EQ(shown[0]["props"]["statusMessage"], "Gemini request timed out");
    EXPECT_EQ(shown[0]["props"]["isRetryable"], true);
    EXPECT_EQ(shown[0]["props"]["provider"], "GEMINI");
}

}  // namespace
}  // namespace tamsel::canvas
