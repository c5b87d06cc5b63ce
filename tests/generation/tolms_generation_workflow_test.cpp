// A catalogue model's job from the selection to the manifest, headless: the workflow runs the
// provider library against a fake WaveSpeed service, and what reaches the canvas (status events,
// the completion) and the workspace (the manifest) is checked.

#include "generation/tolms_generation_workflow.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/sha256.hpp"
#include "records/interaction_manifest.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/models/veo3_1.hpp"
#include "tolms/models/vidu_q3.hpp"

namespace tamsel::generation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using jobs::testing::FakeCoordinator;
using jobs::testing::textShape;
using platform::Uuid;
using records::GenerationEvent;
using records::InteractionManifest;
using records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;

using Workflow = TolmsGenerationWorkflow;

// Draws a new random id on each call, so a test that compares ids has to keep the item it made.
Tolm item(Tolm::Kind kind, std::string dataRef, records::StringMap meta = {}) {
    Tolm tolm;
    tolm.id = Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    tolm.meta = std::move(meta);
    return tolm;
}

// One line item with quantity 1 and the total as its unit price, so the sum agrees with itself:
// 0.04 gives 1 x 0.04 = 0.04.
tolms::PriceQuote quote(tolms::PriceQuote::Kind kind, double total) {
    tolms::PriceQuote price{.kind = kind,
                            .provider = tolms::ProviderType::wavespeed,
                            .modelId = "nano-banana",
                            .currency = "USD",
                            .lineItems = {{.unit = tolms::PriceQuote::Unit::outputImages,
                                           .quantity = 1,
                                           .unitPrice = total,
                                           .unitQuantity = 1,
                                           .total = total}}};
    price.total = total;
    return price;
}

// Turns the optional metrics into one JSON object, empty when there are none, so that a case can
// compare the whole object at once and notice an extra key as well as a missing one.
nlohmann::json metricsOf(const InteractionManifest& manifest) {
    nlohmann::json metrics = nlohmann::json::object();
    for (const auto& [key, value] : manifest.metrics.value_or(records::AnyCodableObject{})) {
        metrics[key] = platform::jsonValueOf<nlohmann::json>(value);
    }
    return metrics;
}

// The smallest successful image job: no inputs, outputs, steps, prices or task id. A case adds
// just what it wants to see in the manifest. The id is new on each call, so no two records share a
// pack folder.
Workflow::ManifestRecord baseRecord() {
    Workflow::ManifestRecord record;
    record.context.interactionId = Uuid::random();
    record.context.provider = records::Ruck::Provider::waveSpeed;
    record.context.outputKind = records::Ruck::OutputKind::image;
    record.modelId = "nano-banana";
    record.modelName = "Nano Banana";
    record.status = "success";
    record.elapsedMs = 42;
    return record;
}

// Table test: setUp changes a fresh base record, the record is written and loaded again, and check
// looks at the loaded manifest. The lambdas hold references to the items declared first, which
// therefore have to outlive the table.
TEST(TolmsGenerationManifest, RecordsEachJobAsItsOutcomeLeftIt) {
    const Tolm prompt = item(Tolm::Kind::text, "a red kite", {{"shapeId", "shape:text"}});
    const Tolm note = item(Tolm::Kind::text, "over the dunes");
    const Tolm photo =
        item(Tolm::Kind::image, "data:image/png;base64,AAAA", {{"shapeId", "shape:img"}, {"assetId", "asset:1"}});
    // Carries no shape id and no asset id, for the fallbacks checked in the image case.
    const Tolm second = item(Tolm::Kind::image, "data:image/png;base64,BBBB");
    const Tolm named = item(Tolm::Kind::image, "data:image/jpeg;base64,CCCC", {{"filename", "out_img_ab.jpeg"}});
    const Tolm unnamed = item(Tolm::Kind::video, "data:video/mp4;base64,DDDD");

    struct Case {
        std::string name;
        std::function<void(Workflow::ManifestRecord&)> setUp;
        std::function<void(const InteractionManifest&)> check;
    };
    const std::vector<Case> cases = {
        {"a failed job keeps nothing of the run",
         [&](Workflow::ManifestRecord& r) {
             r.status = "error";
             r.inputs = {prompt};
             r.error = "WaveSpeed returned no outputs";
         },
         [&](const InteractionManifest& m) {
             EXPECT_EQ(m.status, "error");
             // The manifest's HTTP status follows from the job's status text: -1 for "error", 200
             // for "success". No real response code is passed in the record.
             EXPECT_EQ(m.httpStatus, -1);
             EXPECT_TRUE(m.outputs.empty());
             // The steps key is written even when no step ran. Comparing the whole object also
             // shows that no price or task key was added.
             EXPECT_EQ(metricsOf(m), (nlohmann::json{{"pipelineSteps", nlohmann::json::array()}}));
             EXPECT_EQ(m.error, "WaveSpeed returned no outputs");
         }},
        {"a success without prices has its steps and task only",
         [&](Workflow::ManifestRecord& r) {
             r.inputs = {prompt};
             r.outputs = {named, unnamed};
             // Step times go in as seconds and come out as whole milliseconds: 0.5 becomes 500 and
             // 1.2345 becomes 1234, so what lies below a millisecond does not reach the manifest.
             r.steps = {{"validate", 0.5}, {"generate", 1.2345}};
             r.taskId = "pred-1";
         },
         [&](const InteractionManifest& m) {
             EXPECT_EQ(m.httpStatus, 200);
             EXPECT_EQ(m.error, std::nullopt);
             EXPECT_EQ(metricsOf(m), (nlohmann::json{{"pipelineSteps",
                                                      {{{"name", "validate"}, {"durationMs", 500}},
                                                       {{"name", "generate"}, {"durationMs", 1234}}}},
                                                     {"wavespeedTaskId", "pred-1"}}));
             ASSERT_EQ(m.outputs.size(), 2u);
             EXPECT_EQ(m.outputs[0].file, "out_img_ab.jpeg");
             EXPECT_EQ(m.outputs[0].kind, "image");
             // An output points back to its job through the text of the same interaction id that
             // names the manifest.
             EXPECT_EQ(m.outputs[0].originRuckId, m.interactionId.text());
             // An output without a filename in its meta is listed under the fixed name "output".
             EXPECT_EQ(m.outputs[1].file, "output");
             EXPECT_EQ(m.outputs[1].kind, "video");
             EXPECT_EQ(m.outputs[1].sha256, "");
         }},
        {"prices are written as maps",
         [&](Workflow::ManifestRecord& r) {
             // The estimate and the actual price differ on purpose, 0.04 against 0.039, so that
             // swapping the two fields would show.
             r.priceEstimate = quote(tolms::PriceQuote::Kind::estimate, 0.04);
             r.priceActual = quote(tolms::PriceQuote::Kind::actual, 0.039);
             r.priceRaw = tolms::PriceRawCharge{.amount = 0.039,
                                                .currency = "USD",
                                                .provider = tolms::ProviderType::wavespeed,
                                                .modelId = "nano-banana",
                                                .metadata = std::map<std::string, std::string>{{"id", "pred-1"}}};
         },
         [&](const InteractionManifest& m) {
             const auto metrics = metricsOf(m);
             // The enums are written as text, such as "output_images" for the unit. The quote's
             // unitQuantity has no key in the line item, and the comparison of the whole object
             // would fail if one appeared.
             EXPECT_EQ(metrics["priceEstimate"],
                       (nlohmann::json{
                           {"kind", "estimate"},
                           {"currency", "USD"},
                           {"total", 0.04},
                           {"provider", "wavespeed"},
                           {"modelId", "nano-banana"},
                           {"lineItems",
                            {{{"unit", "output_images"}, {"quantity", 1.0}, {"unitPrice", 0.04}, {"total", 0.04}}}}}));
             EXPECT_EQ(metrics["priceActual"]["kind"], "actual");
             EXPECT_EQ(metrics["priceRaw"], (nlohmann::json{{"amount", 0.039},
                                                            {"currency", "USD"},
                                                            {"provider", "wavespeed"},
                                                            {"modelId", "nano-banana"},
                                                            {"metadata", {{"id", "pred-1"}}}}));
         }},
        {"image inputs give no prompt and no text hash",
         [&](Workflow::ManifestRecord& r) {
             r.inputs = {photo, second};
         },
         [&](const InteractionManifest& m) {
             // Without a text input the prompt is absent, which a reader can tell apart from a
             // prompt that is present but blank.
             EXPECT_EQ(m.promptText, std::nullopt);
             ASSERT_EQ(m.inputs.size(), 2u);
             // Input names are built from the position in the list, not from the item's own
             // filename or id.
             EXPECT_EQ(m.inputs[0].file, "input_0");
             EXPECT_EQ(m.inputs[1].file, "input_1");
             EXPECT_EQ(m.inputs[0].sha256, "");
             EXPECT_EQ(m.inputs[0].textHash, std::nullopt);
             // The shape id and the asset id are copied from the item's meta.
             EXPECT_EQ(m.inputs[0].shapeId, "shape:img");
             EXPECT_EQ(m.inputs[0].assetId, "asset:1");
             // Without a shape id an input names itself and adds nothing to the selection.
             EXPECT_EQ(m.inputs[1].shapeId, second.id.text());
             EXPECT_EQ(m.selectedShapeIDs, std::vector<std::string>{"shape:img"});
         }},
        {"texts make the prompt and carry their digest",
         [&](Workflow::ManifestRecord& r) {
             r.inputs = {prompt, photo, note};
         },
         [&](const InteractionManifest& m) {
             // The texts are joined with a newline in the order of the inputs, and the photo
             // between them leaves no gap.
             EXPECT_EQ(m.promptText, "a red kite\nover the dunes");
             // The digest covers this one text, not the joined prompt, so it can be matched to its
             // own input.
             EXPECT_EQ(m.inputs[0].textHash, platform::sha256Hex(std::string_view("a red kite")));
             EXPECT_EQ(m.inputs[0].kind, "text");
             // The position counts all inputs, not just those of one kind: the second text is the
             // third input and so becomes input_2.
             EXPECT_EQ(m.inputs[2].file, "input_2");
             // The note has no shape id, so it is part of the prompt but not of the selection.
             EXPECT_EQ(m.selectedShapeIDs, (std::vector<std::string>{"shape:text", "shape:img"}));
         }},
        {"what every library job says of itself", [](Workflow::ManifestRecord&) {},
         [](const InteractionManifest& m) {
             EXPECT_EQ(m.packVersion, 2);
             // The endpoint is composed of "wavespeed/" and the model's id, while the model field
             // below holds the display name.
             EXPECT_EQ(m.endpoint, "wavespeed/nano-banana");
             EXPECT_EQ(m.method, "tolms-pipeline");
             EXPECT_EQ(m.provider, "waveSpeed");
             EXPECT_EQ(m.model, "Nano Banana");
             EXPECT_EQ(m.elapsedMs, 42);
             EXPECT_EQ(m.responseText, std::nullopt);
             EXPECT_EQ(m.preprocessingSteps, std::nullopt);
             EXPECT_TRUE(m.request.empty());
             EXPECT_TRUE(m.response.empty());
             EXPECT_EQ(m.userNotes, "");
         }},
        {"a step whose time is no number does not trap",
         [](Workflow::ManifestRecord& r) {
             // NaN and values beyond the integer range have no defined conversion from double to
             // an integer in C++, so they must be caught before the cast. NaN becomes 0. The other
             // step is 1e300 s, or 1e303 ms, far above the 64-bit maximum of about 9.2e18, and is
             // held at that maximum.
             r.steps = {{"generate", std::nan("")}, {"huge", 1e300}};
         },
         [](const InteractionManifest& m) {
             const auto steps = metricsOf(m)["pipelineSteps"];
             EXPECT_EQ(steps[0]["durationMs"], 0);
             EXPECT_EQ(steps[1]["durationMs"], std::numeric_limits<std::int64_t>::max());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so nothing set by one case reaches the next.
        Workflow::ManifestRecord record = baseRecord();
        c.setUp(record);
        // Through the file, as a reader of the workspace sees it.
        TempDir dir;
        const platform::Logger logger("test", "TolmsManifest");
        Workflow::writeManifest(record, dir.path(), logger);
        const auto manifest = records::loadInteractionManifest(record.context.interactionId, dir.path());
        // Must be fatal, since the next line dereferences the optional. It ends the whole test,
        // whereas a fatal assertion inside check returns from that lambda alone and the loop goes
        // on.
        ASSERT_TRUE(manifest.has_value());
        c.check(*manifest);
    }
}

TEST(TolmsGenerationManifest, AppVersionFallsBackToAQuestionMark) {
    const auto record = baseRecord();
    EXPECT_EQ(Workflow::makeManifest(record, "", {}).appVersion, "?");
    EXPECT_EQ(Workflow::makeManifest(record, "2.1", {}).appVersion, "2.1");
}

TEST(TolmsGenerationManifest, ReplacesAnEarlierFileAndOnlyLogsAFailure) {
    TempDir dir;
    // Has to exist before the first write, because the log lines of that write are checked below.
    platform::LogCapture log;
    const platform::Logger logger("test", "TolmsManifest");
    auto record = baseRecord();
    // The manifest's path is rebuilt from the same two name helpers of the records code, so the
    // listing below can be compared with one exact path.
    const fs::path file = dir.path() / records::packFolderName(record.context.interactionId) /
                          records::manifestFileName(record.context.interactionId);

    Workflow::writeManifest(record, dir.path(), logger);
    // Same interaction id, so the second write lands on the same file. Reading "error" back proves
    // that the first content was replaced.
    record.status = "error";
    Workflow::writeManifest(record, dir.path(), logger);
    const auto manifest = records::loadInteractionManifest(record.context.interactionId, dir.path());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, "error");
    EXPECT_TRUE(log.contains(platform::LogLevel::info, "Wrote manifest for WaveSpeed interaction " +
                                                           record.context.interactionId.text() + " [error]"));
    std::vector<fs::path> left;
    // Lists the folder after both writes, so a leftover from either of them would be seen.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{file}) << "no temporary file stays beside the manifest";

    // A file where the interactions folder should be: nothing written, one error line, no throw.
    log.clear();
    // An ordinary file stands where writeManifest is told to create its folder, so creating
    // anything below it has to fail on every platform.
    const fs::path blocked = dir.path() / "blocked";
    ASSERT_TRUE(platform::writeFileAtomically(blocked, "not a folder").has_value());
    Workflow::writeManifest(record, blocked, logger);
    EXPECT_TRUE(log.contains(platform::LogLevel::error, "Failed to write WaveSpeed manifest: "));
    EXPECT_FALSE(fs::exists(blocked / records::packFolderName(record.context.interactionId)));
}

// --- the pieces of a run ---

TEST(TolmsGenerationPieces, ImagesAreReadFromTheirFileOrTheirDataURL) {
    TempDir dir;
    const std::string png = tamsel::testing::pngBytes(2, 2);
    // The same PNG bytes are offered twice, as a file in the assets folder and inside a data URL.
    // This lets one comparison serve whichever source was read.
    ASSERT_TRUE(platform::writeFileAtomically(dir.path() / "stored.png", png).has_value());
    const std::string inline64 = "data:image/png;base64," + platform::base64Encode(std::string_view(png));
    const std::vector<Tolm> items = {
        item(Tolm::Kind::text, "a prompt"),
        item(Tolm::Kind::image, "https://unused.invalid/x.png", {{"kivoStoredFilename", "stored.png"}}),
        // The stored file is gone: the data URL serves.
        item(Tolm::Kind::image, inline64, {{"filename", "missing.png"}}),
        // Neither: left out.
        item(Tolm::Kind::image, "shape:abc", {{"filename", "missing.png"}}),
        // A name that leaves the assets folder is not followed.
        item(Tolm::Kind::image, "shape:def", {{"filename", "../stored.png"}}),
        // A declared type that is no image format is sent as PNG, whatever the name says.
        item(Tolm::Kind::image, inline64, {{"assetMimeType", "text/plain"}, {"filename", "x.jpg"}}),
        item(Tolm::Kind::image, inline64, {{"filename", "x.jpg"}}),
        item(Tolm::Kind::video, "data:video/mp4;base64,AAAA"),
    };
    // Six of the items are images. The two with neither a readable file nor a data URL drop out,
    // which leaves the stored file, the item whose file is missing, the one declared text/plain
    // and x.jpg, in that order. The format checks below rely on these positions.
    const auto bundle = Workflow::makeInputBundle(items, dir.path());
    EXPECT_EQ(bundle.texts, std::vector<std::string>{"a prompt"});
    ASSERT_EQ(bundle.images.size(), 4u);
    for (const auto& image : bundle.images) {
        // A pointer of null means that the input holds something other than raw image data. The
        // assertion has to stop the test before the next line follows the pointer.
        ASSERT_NE(image.as<tolms::PipelineInput::ImageData>(), nullptr);
        EXPECT_EQ(image.as<tolms::PipelineInput::ImageData>()->data, png);
    }
    EXPECT_EQ(bundle.images[0].imageFormat(), tolms::ImageFormat::png);
    EXPECT_EQ(bundle.images[2].imageFormat(), tolms::ImageFormat::png);
    // With no declared type, the extension in the filename decides, even though the bytes and the
    // data URL are PNG. Inputs are thus labelled by name, unlike outputs, which makeTolm labels by
    // their bytes.
    EXPECT_EQ(bundle.images[3].imageFormat(), tolms::ImageFormat::jpeg);
    // The video item is in the list but does not enter the bundle.
    EXPECT_TRUE(bundle.videos.empty());
}

TEST(TolmsGenerationPieces, ExpectedFramesFollowTheChosenRatio) {
    using R = clients::UserAspectRatio;
    // One image model and one video model, because the same ratio gives a different frame for
    // each: the longer side is 1024 for the image and 1920 for the video.
    const auto image = tolms::ModelRegistry::model("nano-banana");
    const auto video = tolms::ModelRegistry::model("veo-3.1");
    ASSERT_TRUE(image && video);
    struct Case {
        R choice;
        std::pair<double, double> image;
        std::pair<double, double> video;
    };
    // The shorter side follows from the ratio and is rounded to a whole pixel. Landscape gives
    // 1024 x 9 / 16 = 576. Widescreen at 21:9 gives 1024 x 9 / 21 = 438.86, so 439, and 1920 x 9 /
    // 21 = 822.86, so 823.
    const std::vector<Case> cases = {
        {R::landscape, {1024, 576}, {1920, 1080}}, {R::square, {1024, 1024}, {1920, 1920}},
        {R::widescreen, {1024, 439}, {1920, 823}}, {R::fourThree, {1024, 768}, {1920, 1440}},
        {R::portrait, {576, 1024}, {1080, 1920}},  {R::fourFive, {576, 1024}, {1080, 1920}},
        {R::threeFour, {768, 1024}, {1440, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::rawValue(c.choice));
        EXPECT_EQ(Workflow::expectedDimensions(*image, c.choice), c.image);
        EXPECT_EQ(Workflow::expectedDimensions(*video, c.choice), c.video);
    }
    // The 4:5 choice is sent to the library as 9:16, which is why its row above shows 576 and not
    // the 819 that a true 4:5 frame would have.
    EXPECT_EQ(Workflow::libraryAspectRatio(R::fourFive), tolms::AspectRatio::ratio9x16());
}

TEST(TolmsGenerationPieces, OnlyTheModelsTheApplicationKnowsGetParameters) {
    const auto ratio = tolms::AspectRatio::ratio9x16();
    // The result is optional, and its as<>() yields null for any other parameter type. Both are
    // tested before the fields are read.
    const auto veo = Workflow::modelParameters(*tolms::ModelRegistry::model("veo-3.1-fast"), ratio);
    ASSERT_TRUE(veo && veo->as<tolms::Veo3_1Parameters>());
    EXPECT_EQ(veo->as<tolms::Veo3_1Parameters>()->aspectRatio, ratio);
    const auto vidu = Workflow::modelParameters(*tolms::ModelRegistry::model("vidu-q3"), ratio);
    ASSERT_TRUE(vidu && vidu->as<tolms::ViduQ3Parameters>());
    // Background music is switched on by modelParameters itself, as the call passes nothing but
    // the model and the ratio.
    EXPECT_TRUE(vidu->as<tolms::ViduQ3Parameters>()->bgm);
    for (const char* id : {"kling-3.0-pro", "seedance-1.5-pro", "flux-2-pro"}) {
        SCOPED_TRACE(id);
        // These models are in the registry, yet the result is empty, so the ratio passed in has no
        // effect here.
        EXPECT_FALSE(Workflow::modelParameters(*tolms::ModelRegistry::model(id), ratio).has_value());
    }
}

TEST(TolmsGenerationPieces, OutputsAreLabelledWithTheFormatTheirBytesHold) {
    TempDir dir;
    records::GenerationContext context;
    // A fixed id makes the generated names predictable: they use its first eight digits in lower
    // case, so ABCDEF12 becomes out_img_abcdef12.png.
    context.interactionId = *Uuid::parse("ABCDEF12-0000-4000-8000-000000000000");
    const std::string png = tamsel::testing::pngBytes(1, 1);
    // The length is given because the literal contains NUL bytes. Without it the string would end
    // at the first one, after four bytes, and the header would be cut short. Count again when
    // changing the literal.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + "jpeg body";
    // The literal is split after \x14 because a hex escape takes in as many hex digits as follow,
    // and the "f" of "ftyp" is one. The length 12 is the four bytes before "ftyp" plus the eight
    // from there on.
    const std::string mov = std::string(
                                "\0\0\0\x14"
                                "ftypqt  ",
                                12) +
                            "movie";
    // JPEG bytes under a .png name: the name is to be kept while the data URL says image/jpeg.
    ASSERT_TRUE(platform::writeFileAtomically(dir.path() / "output-1.png", jpeg).has_value());

    struct Case {
        std::string name;
        tolms::PipelineOutput output;
        Tolm::Kind kind;
        std::string prefix;
        std::string filename;
    };
    const std::vector<Case> cases = {
        {"png bytes", tolms::PipelineOutput::imageData(png, tolms::ImageFormat::png), Tolm::Kind::image,
         "data:image/png;base64,", "out_img_abcdef12.png"},
        {"jpeg bytes declared png", tolms::PipelineOutput::imageData(jpeg, tolms::ImageFormat::png), Tolm::Kind::image,
         "data:image/jpeg;base64,", "out_img_abcdef12.jpeg"},
        {"a file keeps its name", tolms::PipelineOutput::imageFile(dir.path() / "output-1.png"), Tolm::Kind::image,
         "data:image/jpeg;base64,", "output-1.png"},
        {"unknown bytes", tolms::PipelineOutput::imageData("????", tolms::ImageFormat::png), Tolm::Kind::image,
         "data:image/png;base64,", "out_img_abcdef12.png"},
        {"quicktime", tolms::PipelineOutput::videoData(mov, tolms::VideoFormat::mp4), Tolm::Kind::video,
         "data:video/quicktime;base64,", "out_vid_abcdef12.mov"},
        {"text", tolms::PipelineOutput::text("a poem"), Tolm::Kind::text, "a poem", "out_text_abcdef12.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tolm = Workflow::makeTolm(c.output, context, "Nano Banana");
        // An empty result would make each check below dereference nothing, so this one is fatal.
        ASSERT_TRUE(tolm.has_value());
        EXPECT_EQ(tolm->kind, c.kind);
        EXPECT_TRUE(tolm->dataRef.starts_with(c.prefix)) << tolm->dataRef.substr(0, 40);
        EXPECT_EQ(tolm->meta.at("filename"), c.filename);
        EXPECT_EQ(tolm->meta.at("model"), "Nano Banana");
        // The item's creator is the job's interaction id, which links it to the manifest.
        EXPECT_EQ(tolm->createdBy, context.interactionId);
    }
    // Audio is not turned into an item: the result is empty, and no exception is thrown.
    EXPECT_FALSE(Workflow::makeTolm(tolms::PipelineOutput::audioData("ID3", tolms::AudioFormat::mp3), context, "m"));
    // The same holds for an output whose file cannot be found.
    EXPECT_FALSE(Workflow::makeTolm(tolms::PipelineOutput::imageFile(dir.path() / "gone.png"), context, "m"));
}

// --- whole jobs ---

class RecordingAnalytics : public GenerationAnalytics {
public:
    void ruckStarted(records::Ruck::Provider, records::Ruck::OutputKind) override { record("started"); }
    void ruckSucceeded(records::Ruck::Provider, records::Ruck::OutputKind) override { record("succeeded"); }
    // Keeps the error text behind the prefix, so a test can check both that the job failed and
    // what analytics was told about it.
    void ruckFailed(records::Ruck::Provider, records::Ruck::OutputKind, const std::string& error) override {
        record("failed: " + error);
    }
    // Returns a copy made under the lock. A reference would be read after the lock is released,
    // while a job's thread could still be appending.
    std::vector<std::string> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Calls come in from the thread that runs the job, while the tests read from their own, hence
    // the lock.
    void record(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Mutable because calls() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Wraps a payload in the service's envelope of code, message and data, with HTTP status 200. Task
// fields such as id and status therefore sit under "data", not at the top level.
Answer wavespeed(nlohmann::json data) {
    return Answer::json(200, {{"code", 200}, {"message", "success"}, {"data", std::move(data)}});
}

// Runs the real workflow with its outside world replaced: a local server for the service, two
// temporary folders for the workspace and the library's scratch files, and a fake coordinator for
// the canvas. A test scripts the server, calls runJob, which returns after the job has ended, and
// then reads what each of them received.
class TolmsGenerationJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainThread::initialize();
        fs::create_directories(workspaceDir.path());
    }

    // Builds a workflow around the fixture's own parts. It keeps a plain pointer to the analytics,
    // so it must not outlive the fixture. Passing nullopt as the key stands for a user who has not
    // entered one, and the ratio is fixed to landscape so that no stored setting has a say.
    Workflow workflow(std::optional<std::string> key) {
        Workflow::Services services;
        services.key = [key] { return key; };
        services.aspectRatio = [] { return clients::UserAspectRatio::landscape; };
        services.analytics = &analytics;
        // Points the library at the local server, so the routes scripted in the tests begin with
        // /api/v3.
        services.baseURL = tolms::URL::parse(server.baseUrl() + "/api/v3");
        services.temporaryDirectory = temporary.path();
        return Workflow{workspace::Workspace{workspaceDir.path()}, platform::Logger("test", "TolmsJob"), services};
    }

    // Runs the job on a thread of its own while the main context answers its questions.
    void runJob(const Workflow& flow, const std::string& model) {
        // Atomic because the job's thread sets it while the main thread polls it.
        std::atomic<bool> done = false;
        std::thread job([&] {
            flow.run(tolms::ModelRegistry::model(model),
                     canvas::SelectionContext::make({textShape("shape:prompt", "a kite over the dunes", 0, 0)}),
                     *coordinator);
            done = true;
        });
        // Pumping stops when the job is done or after 30 seconds. The join follows in both cases:
        // destroying a joinable std::thread terminates the process, and the lambda refers to
        // locals of this call. The short waits of 10 ms keep the deadline in view between
        // questions.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            (void)platform::MainThread::runUntil([&] { return done.load(); }, 10ms);
        }
        job.join();
    }

    // The event cases the canvas got, by name.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        // Indexed by the position of the event's alternative in its variant, so the names have to
        // stand in the variant's order. A new alternative needs its name in the same place, as
        // otherwise the later names shift. An index past the end makes at() throw.
        static constexpr std::array<const char*, 10> kNames = {
            "preparingGeneration",        "checkingGenerationStatus", "generationComplete", "generationFailed",
            "validatingGeneration",       "cancelingGeneration",      "startingGeneration", "generationQueued",
            "processingGenerationResult", "generationWarning"};
        for (const auto& event : coordinator->events()) {
            names.push_back(kNames.at(event.event.value.index()));
        }
        return names;
    }

    std::vector<Uuid> jobFolders() const {
        std::vector<Uuid> ids;
        const fs::path folder = workspaceDir.path() / "interactions";
        // No interactions folder means that no job has written yet. Iterating over a missing
        // directory would throw, so the empty list is returned first.
        if (!fs::exists(folder)) return ids;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Drops the five characters of the pack folder's prefix and parses the rest as the id.
            // Folders whose rest is no id are skipped.
            if (auto id = Uuid::parse(name.substr(5))) ids.push_back(*id);
        }
        return ids;
    }

    // Returns bare names without their folder, so they can be compared with "wavespeed_" followed
    // by the interaction id.
    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(temporary.path())) left.push_back(entry.path().filename());
        return left;
    }

    FakeHttpServer server;
    TempDir workspaceDir;
    TempDir temporary;
    RecordingAnalytics analytics;
    // Held by pointer so that a table test can put in a new one for each case and start with no
    // recorded events.
    std::unique_ptr<FakeCoordinator> coordinator = std::make_unique<FakeCoordinator>();
};

TEST_F(TolmsGenerationJobTest, ASuccessfulJobReachesTheCanvasAndTheWorkspace) {
    struct Case {
        std::string model;
        std::string route;
        std::string bytes;
        Tolm::Kind kind;
        std::string mime;
    };
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + "picture";
    // Sixteen bytes are counted because the literal starts with NULs, which would otherwise give
    // an empty string. The octal escape ends after three digits, so the "f" that follows needs no
    // split.
    const std::string mp4 = std::string("\0\0\0\030ftypmp42\0\0\0\0", 16) + " clip";
    const std::vector<Case> cases = {
        // Asked for PNG, the service answers JPEG: the item says so.
        {"nano-banana", "google/gemini-2.5-flash-image/text-to-image", jpeg, Tolm::Kind::image, "image/jpeg"},
        {"veo-3.1-fast", "google/veo3.1-fast/text-to-video", mp4, Tolm::Kind::video, "video/mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        coordinator = std::make_unique<FakeCoordinator>();
        // The submission returns a task id and no result, so the job has to ask for the result
        // under pred-1.
        server.answer("POST", "/api/v3/" + c.route, wavespeed({{"id", "pred-1"}, {"status", "created"}}));
        // The service is still at work on the first look: one status check is reported.
        server.answerSequence(
            tamsel::testing::Route::exact("GET", "/api/v3/predictions/pred-1/result"),
            {wavespeed({{"id", "pred-1"}, {"status", "processing"}}),
             wavespeed({{"id", "pred-1"}, {"status", "completed"}, {"outputs", {server.baseUrl() + "/files/out"}}})});
        // Served with a generic content type, so the expected image/jpeg and video/mp4 cannot have
        // come from the response header.
        server.answer("GET", "/files/out", Answer::text(200, c.bytes, "application/octet-stream"));
        // Both cases write to the same workspace, so the check is for one folder more than before,
        // not for a total.
        const auto before = jobFolders().size();

        runJob(workflow("ws-key"), c.model);

        // The attempt number is counted by the job.
        const auto attempts = coordinator->events();
        // Fatal because the next lines index the fifth event, which follows validating, preparing,
        // starting and queued.
        ASSERT_GE(attempts.size(), 5u);
        ASSERT_NE(attempts[4].event.get<GenerationEvent::CheckingGenerationStatus>(), nullptr);
        EXPECT_EQ(attempts[4].event.get<GenerationEvent::CheckingGenerationStatus>()->attemptNumber, 1);
        // The result is asked for twice, yet one status check is listed: the answer "completed"
        // leads straight to processing the result.
        EXPECT_EQ(eventNames(),
                  (std::vector<std::string>{"validatingGeneration", "preparingGeneration", "startingGeneration",
                                            "generationQueued", "checkingGenerationStatus",
                                            "processingGenerationResult", "generationComplete"}));
        const auto events = coordinator->events();
        ASSERT_FALSE(events.empty());
        const auto* complete = events.back().event.get<GenerationEvent::GenerationComplete>();
        ASSERT_NE(complete, nullptr);
        EXPECT_EQ(complete->tolm.kind, c.kind);
        // Compares the whole data URL, so the downloaded bytes must arrive unchanged, embedded
        // NULs included.
        EXPECT_EQ(complete->tolm.dataRef,
                  "data:" + c.mime + ";base64," + platform::base64Encode(std::string_view(c.bytes)));
        const auto submitted = server.requestsTo("POST", "/api/v3/" + c.route);
        // Exactly one submission: waiting for the task must not send the request again.
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].header("Authorization"), "Bearer ws-key");
        EXPECT_EQ(submitted[0].json()["prompt"], "a kite over the dunes");

        const auto processing = coordinator->processing();
        ASSERT_EQ(processing.size(), 1u);
        EXPECT_EQ(processing[0].status, records::ProcessingComplete::Status::success);
        // The id comes from the completion notice, and loading the manifest with it shows that
        // both speak of the same job.
        const Uuid id = processing[0].interactionId;
        const auto manifest = records::loadInteractionManifest(id, workspaceDir.path() / "interactions");
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(jobFolders().size(), before + 1);
        EXPECT_EQ(manifest->status, "success");
        EXPECT_EQ(manifest->endpoint, "wavespeed/" + c.model);
        EXPECT_EQ(manifest->promptText, "a kite over the dunes");
        ASSERT_EQ(manifest->outputs.size(), 1u);
        // The item on the canvas and the output in the manifest share one id, so either can be
        // found from the other.
        EXPECT_EQ(manifest->outputs[0].tolmId, complete->tolm.id);
        EXPECT_EQ(metricsOf(*manifest)["wavespeedTaskId"], "pred-1");
        EXPECT_TRUE(temporaries().empty()) << "the library's folder is gone after a success";
        EXPECT_EQ(analytics.calls().back(), "succeeded");
        // Leaves the server's request list empty for the next case.
        server.clearRequests();
    }
}

// Each case scripts one way for the service to fail, then compares the error in the places that
// report it: the last canvas event, the completion notice, the manifest and analytics.
TEST_F(TolmsGenerationJobTest, AFailedJobEndsWithItsErrorEverywhere) {
    struct Case {
        std::string name;
        std::function<void()> script;
        std::string message;
        bool retryable;
    };
    const std::string route = "/api/v3/google/gemini-2.5-flash-image/text-to-image";
    const std::vector<Case> cases = {
        {"the service refuses the request",
         [&] { server.answer("POST", route, Answer::text(400, R"({"code":400,"message":"bad prompt"})")); }, "", false},
        // What a service quotes back of the request: the key, the prompt.
        {"the service quotes the request back",
         [&] {
             // The reply contains both the key and the prompt. The message for the user has the
             // key replaced by "<redacted>" and keeps the prompt, while analytics may receive
             // neither.
             server.answer(
                 "POST", route,
                 Answer::text(400, R"({"code":400,"message":"key ws-key may not draw a kite over the dunes"})"));
         },
         R"(Step 'Generate' failed: Server error (400): {"code":400,"message":"key <redacted> may not draw a kite over the dunes"})",
         false},
        {"the task ends without outputs",
         [&] {
             server.answer("POST", route, wavespeed({{"id", "pred-1"}, {"status", "created"}}));
             // A task that reports "completed" with an empty list of outputs counts as a failure,
             // since there is nothing to place on the canvas.
             server.answer(
                 "GET", "/api/v3/predictions/pred-1/result",
                 wavespeed({{"id", "pred-1"}, {"status", "completed"}, {"outputs", nlohmann::json::array()}}));
         },
         "WaveSpeed returned no outputs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator = std::make_unique<FakeCoordinator>();
        c.script();
        runJob(workflow("ws-key"), "nano-banana");

        const auto events = coordinator->events();
        ASSERT_FALSE(events.empty());
        // The failure has to be the last event, so nothing may be sent after it.
        const auto* failed = events.back().event.get<GenerationEvent::GenerationFailed>();
        ASSERT_NE(failed, nullptr) << events.back().message;
        // A case without an expected message leaves the exact wording open, and the remaining
        // checks still apply to it.
        if (!c.message.empty()) {
            EXPECT_EQ(failed->error.message(), c.message);
        }
        // A refused request and a task without outputs would end the same way again, so no retry
        // is offered. Timeouts, in the next test, do offer one.
        EXPECT_EQ(failed->error.offersRetry(), c.retryable);

        const auto processing = coordinator->processing();
        ASSERT_EQ(processing.size(), 1u);
        EXPECT_EQ(processing[0].status, records::ProcessingComplete::Status::error);
        ASSERT_TRUE(processing[0].failure.has_value());
        EXPECT_EQ(processing[0].failure->provider, "waveSpeed");
        EXPECT_EQ(processing[0].failure->isRetryable, c.retryable);
        const auto manifest =
            records::loadInteractionManifest(processing[0].interactionId, workspaceDir.path() / "interactions");
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->status, "error");
        // The manifest stores the same error text as the notice, not a second wording.
        EXPECT_EQ(manifest->error, processing[0].failure->error);
        EXPECT_TRUE(manifest->outputs.empty());
        // The library's folder stays after a failure, for a look at what came back.
        EXPECT_EQ(temporaries(), std::vector<fs::path>{"wavespeed_" + processing[0].interactionId.text()});
        EXPECT_TRUE(analytics.calls().back().starts_with("failed: "));
        // The key stays out of every text of the failure, as every job's redactor keeps it out, and
        // analytics hears nothing of the prompt either.
        for (const std::string& text : {failed->error.message(), events.back().message, processing[0].failure->error,
                                        processing[0].failure->userMessage, manifest->error.value_or("")}) {
            EXPECT_EQ(text.find("ws-key"), std::string::npos) << text;
        }
        EXPECT_EQ(analytics.calls().back().find("ws-key"), std::string::npos) << analytics.calls().back();
        EXPECT_EQ(analytics.calls().back().find("a kite over the dunes"), std::string::npos)
            << analytics.calls().back();
        // Failed jobs leave their folder behind, and the listing above expects exactly one, so it
        // is removed before the next case.
        fs::remove_all(temporary.path() / temporaries().front());
    }
}

TEST_F(TolmsGenerationJobTest, WorkLongerThanAQuickReplyIsPolledForAndAnAnswerThatNeverComesTimesOut) {
    // Every request of the library answers at once by its nature (the task is submitted, then
    // asked after), so each keeps the library's minute; here a hundredth of it.
    const auto original = tolms::HTTP::transport();
    // The transport is shared by the whole process. With a scale of 0.01 a timeout of one minute
    // becomes 0.6 seconds, so an answer held back for 30 seconds is certain to come too late while
    // the test stays short.
    tolms::HTTP::setTransport(
        std::make_shared<tolms::DefaultTransport>(tolms::DefaultTransport::Options{.timeScale = 0.01}));
    // Puts the first transport back in its destructor, so it also happens when a fatal assertion
    // returns early. Otherwise later tests in this process would run with the shortened timeouts.
    struct Restore {
        std::shared_ptr<tolms::HTTPTransport> transport;
        ~Restore() { tolms::HTTP::setTransport(transport); }
    } restore{original};
    const std::string route = "/api/v3/google/gemini-2.5-flash-image/text-to-image";
    // Adds the download address to the reply only in the completed state, as a task still at work
    // has no outputs to name.
    const auto status = [&](std::string state) {
        nlohmann::json data = {{"id", "pred-1"}, {"status", state}};
        if (state == "completed") data["outputs"] = {server.baseUrl() + "/files/out"};
        return wavespeed(std::move(data));
    };
    server.answer("GET", "/files/out", Answer::text(200, tamsel::testing::pngBytes(8, 8), "image/png"));
    struct Case {
        const char* name;
        Answer submitted;
        Answer checked;
        // Nothing: the job succeeds.
        std::optional<std::string> failure;
    };
    // The delays separate the two places where a job waits on the service: the submission and the
    // status check. Both give the same message, because both belong to the step Generate.
    const std::vector<Case> cases = {
        // The service is still at work at the first check, and done two seconds later.
        {"a task longer than a quick reply", wavespeed({{"id", "pred-1"}, {"status", "created"}}), status("processing"),
         std::nullopt},
        {"a submission never answered", Answer(wavespeed({{"id", "pred-1"}})).after(30s), status("completed"),
         "Step 'Generate' failed: Request timeout"},
        {"a status check never answered", wavespeed({{"id", "pred-1"}, {"status", "created"}}),
         Answer(status("completed")).after(30s), "Step 'Generate' failed: Request timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator = std::make_unique<FakeCoordinator>();
        server.answer("POST", route, c.submitted);
        // The first check gets the case's own answer and the second a completed one, so the task
        // still at work succeeds on its second look.
        server.answerSequence(tamsel::testing::Route::exact("GET", "/api/v3/predictions/pred-1/result"),
                              {c.checked, status("completed")});

        runJob(workflow("ws-key"), "nano-banana");

        const auto processing = coordinator->processing();
        ASSERT_EQ(processing.size(), 1u);
        // Success needs no cleanup, since the library's folder is removed by then, and there is no
        // failure to inspect.
        if (!c.failure) {
            EXPECT_EQ(processing[0].status, records::ProcessingComplete::Status::success);
            continue;
        }
        EXPECT_EQ(processing[0].status, records::ProcessingComplete::Status::error);
        ASSERT_TRUE(processing[0].failure.has_value());
        EXPECT_EQ(processing[0].failure->userMessage, *c.failure);
        // A timeout says nothing against the request itself, so trying again is offered, unlike
        // after a refusal.
        EXPECT_TRUE(processing[0].failure->isRetryable);
        fs::remove_all(temporary.path() / temporaries().front());
    }
}

// A missing key is treated as a cancellation, not as a failure: two events, no completion notice,
// no manifest and no scratch folder.
TEST_F(TolmsGenerationJobTest, WithoutAKeyTheJobIsCalledOffBeforeAnythingIsWritten) {
    runJob(workflow(std::nullopt), "nano-banana");
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"validatingGeneration", "cancelingGeneration"}));
    EXPECT_TRUE(coordinator->processing().empty());
    EXPECT_TRUE(jobFolders().empty());
    EXPECT_TRUE(temporaries().empty());
    // Not even "started" is reported, so a job without a key does not count as an attempt.
    EXPECT_TRUE(analytics.calls().empty());
    // The key is looked up before the network is used, so the server sees nothing at all.
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace tamsel::generation
