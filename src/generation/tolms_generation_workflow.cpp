/*
 * Runs a library model on WaveSpeed for the shapes selected on the canvas and turns what comes
 * back into items, status events and a manifest in the workspace. `run` drives the rest: it makes
 * items from the selection, reads the key and the aspect ratio on the main thread, loads the
 * inputs into a bundle, and then consumes the provider's stream one event at a time. The
 * interaction id made in the context ties it together, naming the temporary folder, the manifest
 * folder and the generated files. Once the provider is set up, a failure goes through one lambda
 * that logs it, writes the error manifest, counts it and announces it. On success the items are
 * announced first, then the manifest is written, then the completion is sent.
 */
#include "generation/tolms_generation_workflow.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "accounts/service_endpoints.hpp"
#include "build_config.hpp"
#include "canvas/model/shape_tolm.hpp"
#include "generation/application_services.hpp"
#include "generation/job_analytics.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "platform/atomic_file.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/enum_text.hpp"
#include "platform/media_types.hpp"
#include "platform/overloaded.hpp"
#include "platform/secret_redactor.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"
#include "records/generation_error.hpp"
#include "records/generation_event.hpp"
#include "records/generation_status.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/models/kling3_0.hpp"
#include "tolms/models/nano_banana.hpp"
#include "tolms/models/veo3_1.hpp"
#include "tolms/models/vidu_q3.hpp"
#include "tolms/models/wan2_6.hpp"
#include "tolms/providers/wavespeed_provider.hpp"

namespace tamsel::generation {

namespace fs = std::filesystem;
using records::GenerationEvent;
using records::Tolm;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when one is added.
std::string message(TolmsGenerationError error) {
    switch (error) {
        case TolmsGenerationError::noOutputs:
            return "WaveSpeed returned no outputs";
    }
    // Reached only by a value that matches no enumerator; without this return the function would
    // run off its end, which is undefined behaviour.
    return "WaveSpeed returned no outputs";
}

namespace {

// Milliseconds from seconds, truncated toward zero; a value that is no number or does not fit
// gives 0 or the nearest end of the range instead of undefined behaviour.
std::int64_t truncatedMilliseconds(double seconds) {
    // 1.9996 seconds becomes 1999.6 and is cut to 1999; -0.0015 seconds becomes -1.5 and is cut to
    // -1.
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    // The largest 64-bit integer is about 9.223e18, so a value inside this slightly smaller limit
    // can be cast without overflow. Infinity is caught by the same comparisons.
    constexpr double kLimit = 9.2e18;
    if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// Shapes a quote for the manifest's metrics, where both the estimate and the actual price go
// through it. The member names are part of the stored manifest, so renaming one changes the format
// for whatever reads it. A quote without line items keeps an empty array.
nlohmann::json priceMap(const tolms::PriceQuote& quote) {
    nlohmann::json lineItems = nlohmann::json::array();
    for (const auto& item : quote.lineItems) {
        lineItems.push_back({{"unit", platform::rawValue(item.unit)},
                             {"quantity", item.quantity},
                             {"unitPrice", item.unitPrice},
                             {"total", item.total}});
    }
    return {{"kind", platform::rawValue(quote.kind)},
            {"currency", quote.currency},
            {"total", quote.total},
            {"provider", platform::rawValue(quote.provider)},
            {"modelId", quote.modelId},
            {"lineItems", std::move(lineItems)}};
}

// Unlike a quote, a raw charge has no line items; the amount is stored as the event delivered it,
// in its own metrics entry beside the quotes.
nlohmann::json rawChargeMap(const tolms::PriceRawCharge& charge) {
    nlohmann::json map = {{"amount", charge.amount},
                          {"currency", charge.currency},
                          {"provider", platform::rawValue(charge.provider)},
                          {"modelId", charge.modelId}};
    // The member is left out altogether when there is no metadata, so a reader must test for its
    // presence rather than for null.
    if (charge.metadata) {
        map["metadata"] = *charge.metadata;
    }
    return map;
}

// A file name from item meta as a single name inside its folder, or nothing when it names none.
std::optional<fs::path> storedFileIn(const fs::path& folder, const std::string& name) {
    // "photo.png" passes both tests and is joined to the folder. "sub/photo.png" reduces to
    // "photo.png", which differs from the name given, so it is refused rather than shortened: a
    // shortened name could pick a different file.
    const fs::path component = fs::path(name).filename();
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    if (component.string() != name) return std::nullopt;
    return folder / component;
}

// What a job's failure is, and how it reads.
using RunFailure = std::variant<tolms::PipelineError, TolmsGenerationError, records::ErrorValue>;

// The visitor has one lambda for each alternative of the variant, so a new kind of failure does
// not compile until it is given a text here and in `errorValue`.
std::string failureText(const RunFailure& failure) {
    return std::visit(platform::Overloaded{
                          [](const tolms::PipelineError& error) { return error.message(); },
                          [](TolmsGenerationError error) { return message(error); },
                          [](const records::ErrorValue& error) { return error.description; },
                      },
                      failure);
}

// Transient provider trouble is worth another try; the pipeline hands a step's failure over
// wrapped in the step's name, so the step's own error decides.
bool isRetryable(const RunFailure& failure) {
    // Only pipeline errors can be worth a retry. Missing outputs and local errors, such as a
    // folder that cannot be created, give false.
    const auto* pipeline = std::get_if<tolms::PipelineError>(&failure);
    if (pipeline == nullptr) return false;
    const tolms::PipelineError* error = pipeline;
    // Steps can be nested, so the walk goes down until it meets an error that is no step failure.
    // A step failing inside another step on RateLimited gives true; a step without an underlying
    // error gives false. The pointers stay valid because the outer error owns the inner ones for
    // the whole call.
    while (const auto* step = error->as<tolms::PipelineError::StepFailed>()) {
        if (!step->underlying) return false;
        error = step->underlying.get();
    }
    // A cancelled task is not in this list, so a job stopped by the person is reported as not
    // retryable.
    return error->as<tolms::PipelineError::RateLimited>() || error->as<tolms::PipelineError::TaskTimeout>() ||
           error->as<tolms::PipelineError::NetworkUnavailable>() || error->as<tolms::PipelineError::RequestTimeout>();
}

// Gives the failure the domain and code form the generation error carries. Pipeline errors get
// code 0 because only their message is kept; an ErrorValue passes through unchanged. The text is
// not redacted here, so the caller must do that before passing it on.
records::ErrorValue errorValue(const RunFailure& failure) {
    return std::visit(
        platform::Overloaded{
            [](const tolms::PipelineError& error) {
                return records::ErrorValue{error.message(), "PipelineError", 0};
            },
            [](TolmsGenerationError error) {
                return records::ErrorValue{message(error), "TolmsGenerationError", static_cast<std::int64_t>(error)};
            },
            [](const records::ErrorValue& error) { return error; },
        },
        failure);
}

// The first eight characters of the id, lower-cased, reduced to letters, digits, "-" and "_".
std::string outputTag(const platform::Uuid& interactionId) {
    // An id starting with 3F2A9C1B gives the tag "3f2a9c1b". The tag is cut from the id and is
    // therefore not guaranteed unique; it labels file names, while identity stays with the full
    // id.
    const std::string id = interactionId.text().substr(0, 8);
    std::string tag;
    std::string piece;
    // Closes the run of kept characters collected so far and joins it to the tag with one "-". An
    // empty run adds nothing, so neighbouring dropped characters, or one at either end, leave no
    // stray dash: "ab::cd" would give "ab-cd".
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!tag.empty()) tag += '-';
        tag += piece;
        piece.clear();
    };
    for (char c : id) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool kept =
            (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' || lower == '_';
        if (kept) {
            piece += lower;
        } else {
            flush();
        }
    }
    // The last run has no dropped character after it to close it; without this call an id made of
    // kept characters alone would give an empty tag.
    flush();
    return tag;
}

// The MIME type and extension the bytes really hold when they are media of the expected kind,
// else the given fallbacks: providers answer JPEG or WebP where the request asked for PNG.
std::pair<std::string, std::string> contentLabel(std::string_view bytes, platform::MediaKind kind,
                                                 std::string_view fallbackMime, std::string_view fallbackExtension) {
    // Only the leading bytes are needed to recognise a type, and taking the minimum keeps the
    // length right for content shorter than a signature.
    const platform::MediaType* type =
        platform::mediaTypeOfContent(bytes.substr(0, std::min(bytes.size(), platform::kContentSignatureLength)));
    // Content of another kind counts as unrecognised: image bytes in a video output keep the video
    // fallbacks, so the label agrees with the item's kind.
    if (type != nullptr && type->kind == kind) {
        // The first extension listed for a type is the one used for generated names; reordering
        // that list would change the names of new files.
        return {std::string(type->mimeType), std::string(type->extensions[0])};
    }
    return {std::string(fallbackMime), std::string(fallbackExtension)};
}

// Makes the identity of the job, with a new random id, so it must be called once per run and its
// result shared by the tracker, the manifest and the outputs. A model that can output video is
// announced as a video job, even if it can also output images.
records::GenerationContext makeContext(const tolms::Model& model, const std::vector<Tolm>& inputs,
                                       const canvas::SelectionContext& selection) {
    records::GenerationContext context;
    context.interactionId = platform::Uuid::random();
    context.provider = records::Ruck::Provider::waveSpeed;
    context.outputKind = model.outputConstraints().canOutputVideo() ? records::Ruck::OutputKind::video
                                                                    : records::Ruck::OutputKind::image;
    for (const Tolm& tolm : inputs) {
        context.inputTolmIDs.push_back(tolm.id);
    }
    context.selectionGeometry = selection.selectionGeometry;
    return context;
}

}  // namespace

// --- inputs ---

std::optional<std::string> TolmsGenerationWorkflow::imageData(const Tolm& tolm, const fs::path& assetsDirectory) {
    // The sources are tried in order: the file in the assets folder, an inline data URL, then the
    // web. The plain filename is consulted only when no stored filename is present, not when the
    // stored file cannot be read. An unreadable or empty source falls through to the next one.
    auto stored = metaValue(tolm, records::metaKey::kStoredFilename);
    if (!stored) stored = metaValue(tolm, records::metaKey::kFilename);
    if (stored) {
        if (const auto file = storedFileIn(assetsDirectory, *stored)) {
            if (auto bytes = platform::readFile(*file); bytes && !bytes->empty()) {
                return std::move(*bytes);
            }
        }
    }
    if (tolm.dataRef.starts_with("data:")) {
        // Base64 text contains no comma, so the last comma is where the payload starts. Without
        // any comma `rfind` gives npos, and adding 1 wraps to 0, so the whole text is handed to
        // the decoder.
        const auto comma = tolm.dataRef.rfind(',');
        if (auto decoded = platform::base64DecodeToString(std::string_view(tolm.dataRef).substr(comma + 1));
            decoded && !decoded->empty()) {
            return decoded;
        }
    }
    if (const auto url = tolms::URL::parse(tolm.dataRef)) {
        // URL schemes are case-insensitive, so "HTTPS" has to be lowered before the comparison.
        // Any other scheme, including a data URL that did not decode above, ends with nothing.
        std::string scheme = url->scheme();
        std::ranges::transform(scheme, scheme.begin(),
                               [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        if (scheme == "http" || scheme == "https") {
            tolms::URLRequest request;
            request.url = *url;
            // The call waits for the answer on the calling thread, so loading the inputs can take
            // as long as the network does. An error or an empty body means the image is left out,
            // not that the job fails.
            if (auto bytes = tolms::HTTP::send(request); bytes && !bytes->empty()) {
                return std::move(*bytes);
            }
        }
    }
    return std::nullopt;
}

// Judges the format from the item's meta alone, without looking at the bytes. A MIME type decides
// by itself: when it is present but not recognised, the file name is not consulted.
std::optional<tolms::ImageFormat> TolmsGenerationWorkflow::imageFormat(const Tolm& tolm) {
    auto mime = metaValue(tolm, records::metaKey::kAssetMimeType);
    if (!mime) mime = metaValue(tolm, records::metaKey::kMime);
    if (mime) return tolms::ImageFormat::fromMimeType(*mime);
    auto name = metaValue(tolm, records::metaKey::kStoredFilename);
    if (!name) name = metaValue(tolm, records::metaKey::kFilename);
    if (!name) return std::nullopt;
    std::string extension = fs::path(*name).extension().string();
    // `extension()` includes the dot, so ".jpg" becomes "jpg" before the lookup. A name without an
    // extension gives an empty string, which must not be erased from.
    if (!extension.empty()) extension.erase(0, 1);
    return tolms::ImageFormat::fromFileExtension(extension);
}

// Texts and images go into separate lists, each in selection order, so how they were interleaved
// is lost. Items of other kinds are passed over.
tolms::InputBundle TolmsGenerationWorkflow::makeInputBundle(const std::vector<Tolm>& tolms,
                                                            const fs::path& assetsDirectory) {
    tolms::InputBundle bundle;
    for (const Tolm& tolm : tolms) {
        if (tolm.kind == Tolm::Kind::text) {
            bundle.texts.push_back(tolm.dataRef);
        } else if (tolm.kind == Tolm::Kind::image) {
            // An image whose bytes cannot be found is skipped without an error, so the bundle can
            // hold fewer images than the selection. One of unknown format is sent labelled as PNG.
            if (auto data = imageData(tolm, assetsDirectory)) {
                bundle.images.push_back(tolms::PipelineInput::imageData(
                    std::move(*data), imageFormat(tolm).value_or(tolms::ImageFormat::png)));
            }
        }
    }
    return bundle;
}

// Maps the toolbar's choice to a ratio the library has. Both `expectedDimensions` and the model
// parameters use this mapping, so the size announced and the ratio requested agree.
tolms::AspectRatio TolmsGenerationWorkflow::libraryAspectRatio(clients::UserAspectRatio choice) {
    using R = clients::UserAspectRatio;
    switch (choice) {
        case R::square:
            return tolms::AspectRatio::ratio1x1();
        case R::portrait:
        case R::fourFive:  // the library has no 4:5; the nearest portrait it has
            return tolms::AspectRatio::ratio9x16();
        case R::landscape:
            return tolms::AspectRatio::ratio16x9();
        case R::widescreen:
            return tolms::AspectRatio::ratio21x9();
        case R::threeFour:
            return tolms::AspectRatio::ratio3x4();
        case R::fourThree:
            return tolms::AspectRatio::ratio4x3();
    }
    // Only a value outside the enumerators gets here; it is treated as landscape, which is also
    // the fallback in `run`.
    return tolms::AspectRatio::ratio16x9();
}

// Estimates the frame for the preparing event; the request itself carries the ratio, not these
// numbers. A video at 16:9 gives 1920 by 1080, and an image at 9:16 gives 576 by 1024.
std::pair<double, double> TolmsGenerationWorkflow::expectedDimensions(const tolms::Model& model,
                                                                      clients::UserAspectRatio choice) {
    const tolms::AspectRatio ratio = libraryAspectRatio(choice);
    // The casts keep the fraction: divided as integers, 9 by 16 would be 0 and the width would
    // come out as 0.
    const double r = static_cast<double>(ratio.width) / static_cast<double>(ratio.height);
    const double side = model.outputConstraints().canOutputVideo() ? 1920.0 : 1024.0;
    // A square has r equal to 1 and takes this branch, giving the side twice. At 21:9 a video
    // height of 822.86 is rounded to 823.
    if (r >= 1) return {side, std::round(side / r)};
    // A portrait frame keeps the long side on its height, with the width the ratio gives.
    return {std::round(side * r), side};
}

// Picks the parameter type by the model's exact id, since each model family expects its own type.
// An id not listed gives nothing, and then the chosen aspect ratio is not passed on either. A new
// model therefore needs a branch here for the toolbar's ratio to reach it.
std::optional<tolms::AnySendable> TolmsGenerationWorkflow::modelParameters(const tolms::Model& model,
                                                                           const tolms::AspectRatio& aspectRatio) {
    const std::string id = model.id();
    // Both variants share one parameter type, so they must be set alike; generated audio is
    // switched on and people are not allowed in the picture.
    if (id == "veo-3.1" || id == "veo-3.1-fast") {
        tolms::Veo3_1Parameters parameters;
        parameters.aspectRatio = aspectRatio;
        parameters.generateAudio = true;
        parameters.personGeneration = tolms::Veo3_1Parameters::PersonGeneration::dontAllow;
        return tolms::AnySendable(parameters);
    }
    if (id == "kling-3.0") {
        tolms::Kling3_0Parameters parameters;
        parameters.aspectRatio = aspectRatio;
        parameters.sound = false;
        return tolms::AnySendable(parameters);
    }
    if (id == "wan-2.6") {
        tolms::Wan2_6Parameters parameters;
        parameters.aspectRatio = aspectRatio;
        parameters.resolution = "720p";
        return tolms::AnySendable(parameters);
    }
    if (id == "nano-banana" || id == "nano-banana-pro") {
        tolms::NanoBananaParameters parameters;
        parameters.aspectRatio = aspectRatio;
        return tolms::AnySendable(parameters);
    }
    if (id == "vidu-q3") {
        tolms::ViduQ3Parameters parameters;
        parameters.aspectRatio = aspectRatio;
        parameters.resolution = "720p";
        parameters.generateAudio = true;
        parameters.bgm = true;
        return tolms::AnySendable(parameters);
    }
    return std::nullopt;
}

// --- outputs ---

std::expected<Tolm, TolmsGenerationWorkflow::TolmFailure> TolmsGenerationWorkflow::makeTolm(
    const tolms::PipelineOutput& output, const records::GenerationContext& context, const std::string& modelName) {
    // Each output gets its own random item id, while the tag and `createdBy` come from the job.
    // Two inline outputs of the same type in one job therefore get the same filename, and the item
    // id is what tells them apart.
    const std::string tag = outputTag(context.interactionId);
    Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.createdBy = context.interactionId;
    tolm.createdAt = std::chrono::system_clock::now();
    std::string filename;

    // Reads an output the pipeline wrote to disk. The system's error code is kept, so the failure
    // that reaches the events still says what the file system reported.
    const auto readOutput = [](const fs::path& file) -> std::expected<std::string, TolmFailure> {
        auto bytes = platform::readFile(file);
        if (!bytes) {
            return std::unexpected(
                records::ErrorValue{bytes.error().message(), "NSPOSIXErrorDomain", bytes.error().code});
        }
        return std::move(*bytes);
    };
    // Fills in the data URL and the filename together, so both rest on the same detected type. A
    // file output passes its own name, which is kept even when the detected type would suggest
    // another extension; an inline output gets a name from prefix, tag and extension.
    const auto media = [&](std::string_view bytes, platform::MediaKind kind, std::string_view fallbackMime,
                           std::string_view fallbackExtension, std::string_view prefix,
                           std::optional<std::string> name) {
        const auto [mime, extension] = contentLabel(bytes, kind, fallbackMime, fallbackExtension);
        // The whole content is embedded in the item, which is why the temporary output folder can
        // be removed after the run without breaking the results.
        tolm.dataRef = platform::makeDataURL(mime, bytes);
        filename = name ? *name : std::string(prefix) + tag + "." + extension;
    };

    if (const auto* text = output.as<tolms::PipelineOutput::Text>()) {
        tolm.kind = Tolm::Kind::text;
        tolm.dataRef = text->text;
        filename = "out_text_" + tag + ".txt";
    } else if (const auto* image = output.as<tolms::PipelineOutput::ImageData>()) {
        tolm.kind = Tolm::Kind::image;
        media(image->data, platform::MediaKind::image, "image/png", "png", "out_img_", std::nullopt);
    } else if (const auto* imageFile = output.as<tolms::PipelineOutput::ImageFile>()) {
        // A failed read leaves `makeTolm` here with the error, before the half-filled item can be
        // returned.
        auto bytes = TAMSEL_TRY(readOutput(imageFile->file));
        tolm.kind = Tolm::Kind::image;
        media(bytes, platform::MediaKind::image, "image/png", "png", "", imageFile->file.filename().string());
    } else if (const auto* video = output.as<tolms::PipelineOutput::VideoData>()) {
        tolm.kind = Tolm::Kind::video;
        media(video->data, platform::MediaKind::video, "video/mp4", "mp4", "out_vid_", std::nullopt);
    } else if (const auto* videoFile = output.as<tolms::PipelineOutput::VideoFile>()) {
        auto bytes = TAMSEL_TRY(readOutput(videoFile->file));
        tolm.kind = Tolm::Kind::video;
        media(bytes, platform::MediaKind::video, "video/mp4", "mp4", "", videoFile->file.filename().string());
    } else {
        // The canvas takes no generated audio from this road.
        return std::unexpected(TolmsGenerationError::noOutputs);
    }
    // Replaces the item's meta as a whole, so it has to come after the branches that set the
    // filename. `manifestOutput` reads the filename back from here.
    tolm.meta = {{records::metaKey::kFilename, filename}, {records::metaKey::kModel, modelName}};
    return tolm;
}

// --- the manifest ---

records::InteractionManifest::Input TolmsGenerationWorkflow::manifestInput(std::size_t index, const Tolm& tolm) {
    records::InteractionManifest::Input input;
    // An item without a shape id is recorded under its own id, so the field is filled either way.
    input.shapeId = metaValue(tolm, records::metaKey::kShapeId).value_or(tolm.id.text());
    input.tolmId = tolm.id;
    input.assetId = metaValue(tolm, records::metaKey::kAssetId);
    input.kind = std::string(platform::rawValue(tolm.kind));
    // The number is the item's position among all inputs, counted from 0 and shared by texts and
    // images: a text followed by an image gives "input_0" and "input_1".
    input.file = "input_" + std::to_string(index);
    input.sha256 = "";
    if (tolm.kind == Tolm::Kind::text) {
        // Only texts are hashed here; for them `dataRef` is the text itself, not an address.
        input.textHash = platform::sha256Hex(std::string_view(tolm.dataRef));
    }
    return input;
}

records::InteractionManifest::Output TolmsGenerationWorkflow::manifestOutput(const Tolm& tolm,
                                                                             const platform::Uuid& interactionId) {
    // The origin field takes the interaction id, the same id the manifest and its folder are named
    // by, so an output can be traced back to its job.
    records::InteractionManifest::Output output;
    output.tolmId = tolm.id;
    output.originRuckId = interactionId.text();
    output.kind = std::string(platform::rawValue(tolm.kind));
    output.file = metaValue(tolm, records::metaKey::kFilename).value_or("output");
    output.sha256 = "";
    return output;
}

// Builds the record without touching the disk or the clock: version and time are passed in, so the
// same arguments give the same manifest.
records::InteractionManifest TolmsGenerationWorkflow::makeManifest(const ManifestRecord& record,
                                                                   std::string_view appVersion,
                                                                   records::Timestamp timestamp) {
    records::InteractionManifest manifest;
    manifest.interactionId = record.context.interactionId;
    manifest.packVersion = records::InteractionManifest::kPackVersion;
    manifest.appVersion = appVersion.empty() ? "?" : std::string(appVersion);
    manifest.status = record.status;
    // No HTTP status reaches this function, so the number is derived from the status word: exactly
    // "success" gives 200 and anything else gives -1.
    manifest.httpStatus = record.status == "success" ? 200 : -1;
    manifest.timestamp = timestamp;
    manifest.elapsedMs = record.elapsedMs;
    manifest.endpoint = "wavespeed/" + record.modelId;
    manifest.method = "tolms-pipeline";
    manifest.provider = "waveSpeed";
    manifest.model = record.modelName;
    manifest.selectionGeometry = record.context.selectionGeometry;

    std::string prompt;
    // The flag is needed because testing whether the prompt is empty would lose an empty first
    // text: "" followed by "a" must give a line break and then "a".
    bool firstText = true;
    for (std::size_t index = 0; index < record.inputs.size(); ++index) {
        const Tolm& tolm = record.inputs[index];
        if (auto shapeId = metaValue(tolm, records::metaKey::kShapeId)) {
            manifest.selectedShapeIDs.push_back(std::move(*shapeId));
        }
        if (tolm.kind == Tolm::Kind::text) {
            if (!firstText) prompt += '\n';
            prompt += tolm.dataRef;
            firstText = false;
        }
        manifest.inputs.push_back(manifestInput(index, tolm));
    }
    // Without texts, or with a single empty one, the member stays unset instead of holding an
    // empty prompt.
    if (!prompt.empty()) manifest.promptText = std::move(prompt);
    for (const Tolm& tolm : record.outputs) {
        manifest.outputs.push_back(manifestOutput(tolm, record.context.interactionId));
    }

    nlohmann::json steps = nlohmann::json::array();
    for (const tolms::StepInfo& step : record.steps) {
        // Step durations arrive in seconds; 2.5 is stored as 2500.
        steps.push_back({{"name", step.name}, {"durationMs", truncatedMilliseconds(step.duration)}});
    }
    records::AnyCodableObject metrics;
    metrics.emplace("pipelineSteps", records::AnyCodable(std::move(steps)));
    // Task id and prices are entered only when known, so a missing member means the stream did not
    // report it. The step list is there in every manifest, empty for a failed job.
    if (record.taskId) metrics.emplace("wavespeedTaskId", records::AnyCodable(nlohmann::json(*record.taskId)));
    if (record.priceEstimate) metrics.emplace("priceEstimate", records::AnyCodable(priceMap(*record.priceEstimate)));
    if (record.priceActual) metrics.emplace("priceActual", records::AnyCodable(priceMap(*record.priceActual)));
    if (record.priceRaw) metrics.emplace("priceRaw", records::AnyCodable(rawChargeMap(*record.priceRaw)));
    manifest.metrics = std::move(metrics);
    manifest.userNotes = "";
    manifest.error = record.error;
    return manifest;
}

// A failure to write is logged and goes no further: the job's outcome and its events do not depend
// on the manifest.
void TolmsGenerationWorkflow::writeManifest(const ManifestRecord& record, const fs::path& interactionsDirectory,
                                            const platform::Logger& logger) {
    const auto failed = [&](const std::string& description) {
        logger.error(fmt::format("Failed to write WaveSpeed manifest: {}", description));
    };
    const fs::path jobFolder = interactionsDirectory / records::packFolderName(record.context.interactionId);
    std::error_code created;
    // The overload with an error code reports trouble without throwing, and a folder that already
    // exists is no error.
    fs::create_directories(jobFolder, created);
    if (created) {
        failed(fmt::format("Could not create {}: {}", jobFolder.string(), created.message()));
        return;
    }
    const records::InteractionManifest manifest =
        makeManifest(record, build::kVersion, std::chrono::system_clock::now());
    const auto written = records::writeManifest(manifest, jobFolder / records::manifestFileName(manifest.interactionId),
                                                records::ManifestMemberOrder::fieldOrder);
    if (!written) {
        failed(records::message(written.error()));
        return;
    }
    logger.info(
        fmt::format("Wrote manifest for WaveSpeed interaction {} [{}]", manifest.interactionId.text(), record.status));
}

// --- the run ---

TolmsGenerationWorkflow::Services TolmsGenerationWorkflow::servicesOf(ApplicationServices& services) {
    // The two readers keep raw pointers into `services`, so the application services must outlive
    // the result and every run using it. Key and ratio are read when called, not now, so a later
    // change in the settings is seen by the next run; the base URL is fixed here.
    Services result;
    accounts::KeyService* keys = &services.accounts.waveSpeed;
    clients::MediaDimensionSettings* media = &services.mediaSettings;
    result.key = [keys] { return keys->key().get(); };
    result.aspectRatio = [media] { return media->selectedAspectRatio().get(); };
    // The same API base the key service checks keys against.
    result.baseURL = accounts::ServiceEndpoints::current().waveSpeed;
    return result;
}

void TolmsGenerationWorkflow::run(const std::shared_ptr<const tolms::Model>& model,
                                  const canvas::SelectionContext& selection, jobs::RuckUICoordinator& coordinator,
                                  std::stop_token stop) const {
    if (!model) {
        logger.error("No library model to run");
        return;
    }
    platform::Clock& clock = *services.clock;
    // Taken from the selection handed in, so changes on the canvas during the run do not affect
    // the job.
    const std::vector<Tolm> inputTolms = canvas::makeTolms(selection.shapes);
    const records::GenerationContext context = makeContext(*model, inputTolms, selection);
    const std::string modelName = model->name();
    const records::GenerationStatusNotifier notifier = coordinator.statusNotifier();
    // The tracker turns the events below into status updates, so they have to be handed over in
    // the order the job goes through them.
    jobs::GenerationStatusTracker tracker(context, modelName, notifier, clock);
    tracker.handle(GenerationEvent::ValidatingGeneration{});

    using Key = std::optional<std::string>;
    // The reader is copied into the callable, so it does not depend on this workflow object when
    // the main thread gets to it. The result is an optional within an optional: the outer one is
    // empty when the wait gave no answer, the inner one when there is no key.
    const auto key = platform::awaitMainThread<Key>(
        [read = services.key](std::function<void(Key)> done) { done(read ? read() : std::nullopt); }, stop, clock);
    // Both levels are tested, because `**key` is used further down. Leaving here precedes the
    // analytics and the `fail` lambda, so this end writes no manifest, counts nothing and sends no
    // completion; the cancel event is all that is heard.
    if (!key || !*key) {
        tracker.handle(
            GenerationEvent::CancelingGeneration{records::GenerationEvent::CancelReason::missingAuthenticator});
        return;
    }

    const fs::path assetsDirectory = workspace.folderURL / "assets";
    // Done on the worker thread, since it may read files and fetch addresses.
    tolms::InputBundle bundle = makeInputBundle(inputTolms, assetsDirectory);
    const auto choice = platform::awaitMainThread<clients::UserAspectRatio>(
                            [read = services.aspectRatio](std::function<void(clients::UserAspectRatio)> done) {
                                // Landscape stands in when no reader is set, and again below when
                                // the wait ends without an answer, so the job goes on with a
                                // usable ratio.
                                done(read ? read() : clients::UserAspectRatio::landscape);
                            },
                            stop, clock)
                            .value_or(clients::UserAspectRatio::landscape);

    const auto [width, height] = expectedDimensions(*model, choice);
    tracker.handle(GenerationEvent::PreparingGeneration{width, height});
    tracker.handle(GenerationEvent::StartingGeneration{});
    // What analytics hears of a failure holds none of the job's prompts or input paths.
    JobAnalytics report(services.analytics, context.provider, context.outputKind, workspace.folderURL);
    // The inputs must be made known before any failure is reported, or the report would have
    // nothing to keep out of its text.
    report.learn(inputTolms);
    report.started();

    // The clock starts after the inputs are loaded, so the recorded time covers the provider's
    // work and the making of the results, not the fetching of images.
    const auto startedAt = clock.now();
    const auto elapsedMs = [&] {
        return truncatedMilliseconds(std::chrono::duration<double>(clock.now() - startedAt).count());
    };
    const tolms::WavespeedProvider provider(tolms::ProviderConfiguration{.apiKey = **key,
                                                                         .apiKeyProvider = {},
                                                                         .baseURL = services.baseURL,
                                                                         .defaultTimeout = 300.0,
                                                                         .defaultMaxRetries = 3});

    const fs::path temporaryRoot =
        services.temporaryDirectory.empty() ? fs::temp_directory_path() : services.temporaryDirectory;
    // The interaction id in the name keeps jobs that run at the same time from writing their
    // "output" files into one another's folder.
    const fs::path outputDirectory = temporaryRoot / ("wavespeed_" + context.interactionId.text());
    const fs::path interactionsDirectory = workspace.folderURL / "interactions";

    // These are filled in by the stream's events and read after the loop, for the success
    // manifest.
    std::optional<std::string> taskId;
    std::int64_t pollCount = 0;
    std::optional<tolms::PriceQuote> priceEstimate;
    std::optional<tolms::PriceQuote> priceActual;
    std::optional<tolms::PriceRawCharge> priceRaw;
    std::vector<tolms::PipelineOutput> outputs;
    std::vector<tolms::StepInfo> steps;
    std::vector<Tolm> resultTolms;

    // A service may quote the request back in its error: the key stays out of every text of the
    // failure, as every job's redactor keeps its credential out.
    const platform::SecretRedactor secrets(std::vector<std::string>{**key});
    // Reports the failure but does not leave `run`: the caller must return right after it. It
    // sends final events, so it may be called once per run. It captures by reference and is meant
    // for use within this call only.
    const auto fail = [&](const RunFailure& failure) {
        const std::int64_t elapsed = elapsedMs();
        const std::string text = secrets.redact(failureText(failure));
        logger.error(fmt::format("WaveSpeed generation failed: {}", text));
        writeManifest(ManifestRecord{.context = context,
                                     .modelId = model->id(),
                                     .modelName = modelName,
                                     .inputs = inputTolms,
                                     .outputs = {},
                                     .steps = {},
                                     .taskId = std::nullopt,
                                     .priceEstimate = std::nullopt,
                                     .priceActual = std::nullopt,
                                     .priceRaw = std::nullopt,
                                     .status = "error",
                                     .elapsedMs = elapsed,
                                     .error = text},
                      interactionsDirectory, logger);
        report.failed(text);
        // Decided from the typed failure, because the redacted text no longer tells a rate limit
        // from any other error.
        const bool retryable = isRetryable(failure);
        records::ErrorValue error = errorValue(failure);
        // The description is built anew from the failure, so redacting `text` above does not cover
        // it.
        error.description = secrets.redact(error.description);
        tracker.handle(GenerationEvent::GenerationFailed{
            records::GenerationError::apiError(std::move(error), std::nullopt, retryable)});
        // Listeners that wait for the end of a job hear it through this event, separately from the
        // tracker's status, so both have to be sent.
        notifier.processingEvents().send(records::ProcessingComplete{
            .interactionId = context.interactionId,
            .status = records::ProcessingComplete::Status::error,
            .responseText = std::nullopt,
            .failure = records::ProcessingComplete::Failure{text, text, retryable,
                                                            std::string(platform::rawValue(context.provider))},
        });
    };

    // The folder must exist before it is given to the pipeline as the place for output files. From
    // here on analytics has counted a start, so a failure goes through `fail` to be counted as
    // well.
    std::error_code created;
    fs::create_directories(outputDirectory, created);
    if (created) {
        fail(records::ErrorValue{fmt::format("Could not create {}: {}", outputDirectory.string(), created.message()),
                                 "NSPOSIXErrorDomain", created.value()});
        return;
    }

    tolms::GenerationOptions options;
    options.outputDirectory = outputDirectory;
    options.preferredImageFormat = tolms::ImageFormat::png;
    options.preferredVideoFormat = tolms::VideoFormat::mp4;
    options.preferredAudioFormat = std::nullopt;
    options.timeout = std::nullopt;
    options.maxRetries = 3;
    options.pollingInterval = 2.0;
    // Empty for a model without a branch in `modelParameters`; the other options still apply.
    options.modelParameters = modelParameters(*model, libraryAspectRatio(choice));
    options.outputFilePrefix = "output";

    // Bundle and options are moved away and must not be used after this. The manifest does not
    // need them, since it is made from `inputTolms`.
    tolms::PipelineStream stream = provider.generate(model, std::move(bundle), std::move(options), provider.withAuth());
    // An element is either an event or an error, and an error ends the job at once. No element
    // ends the loop, which does not by itself say why, so the checks after the loop tell a stop
    // from a normal end.
    while (auto element = stream.next(stop)) {
        if (!*element) {
            fail(element->error());
            return;
        }
        std::visit(platform::Overloaded{
                       [&](const tolms::PipelineEvent::TaskCreated& task) {
                           // Kept for the success manifest; the status shown to the person changes
                           // to queued at the same moment.
                           taskId = task.taskId;
                           tracker.handle(GenerationEvent::GenerationQueued{});
                       },
                       [&](const tolms::PipelineEvent::TaskPolling&) {
                           // Raised before it is sent, so the first poll is reported as 1.
                           ++pollCount;
                           tracker.handle(GenerationEvent::CheckingGenerationStatus{pollCount});
                       },
                       [&](const tolms::PipelineEvent::PriceEstimated& price) { priceEstimate = price.quote; },
                       [&](const tolms::PipelineEvent::PriceRaw& price) { priceRaw = price.charge; },
                       [&](const tolms::PipelineEvent::PriceActual& price) { priceActual = price.quote; },
                       [&](const tolms::PipelineEvent::Completed& completed) {
                           // Only this event brings outputs. A stream that ends without it leaves
                           // the list empty and is reported as having none.
                           outputs = completed.outputs;
                           steps = completed.steps;
                       },
                       [](const auto&) {},
                   },
                   (*element)->value());
    }
    // Tested before the empty list, because a stopped job usually has no outputs and would
    // otherwise be reported as a provider that returned none. A stop that arrives after the
    // outputs still ends the job as cancelled.
    if (stop.stop_requested()) {
        // The job was called off: its run is told to stop, and the job ends as a cancelled one.
        stream.cancel();
        fail(tolms::PipelineError(tolms::PipelineError::TaskCancelled{}));
        return;
    }
    if (outputs.empty()) {
        fail(TolmsGenerationError::noOutputs);
        return;
    }
    tracker.handle(GenerationEvent::ProcessingGenerationResult{});
    // Results go out one by one in the provider's order, so the canvas can show the first before
    // the last is converted. An output that cannot be converted ends the job.
    for (const tolms::PipelineOutput& output : outputs) {
        auto tolm = makeTolm(output, context, modelName);
        if (!tolm) {
            // The item's failure is a variant of its own; the visit repacks whichever alternative
            // it holds as a RunFailure, which `fail` takes.
            fail(std::visit([](const auto& error) -> RunFailure { return error; }, tolm.error()));
            return;
        }
        // The copy for the manifest has to be made first, since the next statement moves the item
        // into its event.
        resultTolms.push_back(*tolm);
        tracker.handle(GenerationEvent::GenerationComplete{std::move(*tolm)});
    }

    // Written before the completion is sent, so a listener that looks for the manifest on that
    // event finds it, unless the write failed.
    writeManifest(ManifestRecord{.context = context,
                                 .modelId = model->id(),
                                 .modelName = modelName,
                                 .inputs = inputTolms,
                                 .outputs = resultTolms,
                                 .steps = steps,
                                 .taskId = taskId,
                                 .priceEstimate = priceEstimate,
                                 .priceActual = priceActual,
                                 .priceRaw = priceRaw,
                                 .status = "success",
                                 .elapsedMs = elapsedMs(),
                                 .error = std::nullopt},
                  interactionsDirectory, logger);
    report.succeeded();
    logger.info(fmt::format("Posting the completion of WaveSpeed interaction {}", context.interactionId.text()));
    notifier.processingEvents().send(records::ProcessingComplete{
        .interactionId = context.interactionId,
        .status = records::ProcessingComplete::Status::success,
        .responseText = std::nullopt,
        .failure = std::nullopt,
    });
    // By now the contents live in the items' data URLs, so the files are no longer needed. The
    // error code is not looked at: a folder that cannot be removed does not undo a finished job.
    std::error_code removed;
    fs::remove_all(outputDirectory, removed);
}

}  // namespace tamsel::generation
