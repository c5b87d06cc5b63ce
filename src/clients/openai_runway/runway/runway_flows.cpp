/*
 * Chooses one of four generation flows from the ruck's output kind and the pack's inputs, then
 * carries it through to a stored result. Each flow begins a context and reporter, turns text and
 * media inputs into a request body, checks it, and describes its output in a FlowOutput. All of
 * them end in runTask, which loads the key, creates the task, polls, downloads and copies the
 * output into the pack's folder. Input problems therefore surface before the key is loaded or
 * Runway is contacted. Errors pass up as a RunwayJobFailure variant, and a stop stays distinct
 * from a provider failure.
 */
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "jobs/image_parts.hpp"
#include "jobs/video_ruck_parameters.hpp"
#include "platform/data_url.hpp"
#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/media_types.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::clients {

namespace fs = std::filesystem;
using records::GenerationEvent;
using records::GenerationStatusEvent;
using records::LLMError;
using records::RuckPack;
using records::Tolm;

namespace {

// The two defaults below and this one stand in when the joined text is blank. Image-to-video has
// no default and sends no prompt text instead.
constexpr std::string_view kTextToImageDefaultPrompt = "Generate an image based on these references";
constexpr std::string_view kVideoToVideoDefaultPrompt = "make this video better";
constexpr std::string_view kTransitionDefaultPrompt = "Create a smooth transition between the first and last frame.";

using Report = std::function<void(const GenerationEvent::Value&)>;

bool hasPrefix(const RuckPack::Input& input, std::string_view prefix) {
    return input.kind.starts_with(prefix);
}

// Matches by prefix, so several kinds that start alike are found by one call. The pointers refer
// into pack.inputs, so the pack has to outlive the returned vector and its inputs must not change
// meanwhile. Pack order is kept, which the transition flow relies on to tell the first frame from
// the last.
std::vector<const RuckPack::Input*> inputsOfKind(const RuckPack& pack, std::string_view prefix) {
    std::vector<const RuckPack::Input*> found;
    for (const auto& input : pack.inputs) {
        if (hasPrefix(input, prefix)) {
            found.push_back(&input);
        }
    }
    return found;
}

// The input's whole content; text that is not UTF-8 counts as unreadable.
std::expected<std::shared_ptr<const std::string>, platform::FileError> readText(const RuckPack::Input& input) {
    auto text = input.bytes();
    // The first test lets a read failure pass through with its own error; only bytes that were
    // read are checked for UTF-8. Invalid text would otherwise reach the prompt and the JSON body,
    // where serializing it fails.
    if (text && !platform::isValidUtf8(**text)) {
        return std::unexpected(platform::FileError{"read UTF-8 text from", input.file, EILSEQ});
    }
    return text;
}

// The texts of the job's text inputs, in order, joined with a line feed and a space.
std::expected<std::string, platform::FileError> joinedText(const RuckPack& pack) {
    // Texts "a" and "b" give "a\n b". The flag, not the emptiness of the string, decides on the
    // separator, so an empty first text followed by "b" gives "\n b". With no text input the
    // result is empty, which is not an error; the flows decide what that means.
    std::string joined;
    bool first = true;
    for (const auto& input : pack.inputs) {
        if (input.kind != "text") {
            continue;
        }
        auto text = TAMSEL_TRY(readText(input));
        if (!first) {
            joined += "\n ";
        }
        joined += *text;
        first = false;
    }
    return joined;
}

// Trimming only decides whether the text is blank. Text that is not blank is returned as it came,
// with its outer whitespace.
std::string promptOrDefault(const std::string& joined, std::string_view fallback) {
    return platform::trimmedWhitespace(joined).empty() ? std::string(fallback) : joined;
}

std::expected<void, RunwayError> checkPromptLimit(std::string_view prompt) {
    // Counts graphemes, not bytes, so an accented letter or an emoji built from several code
    // points counts once. A prompt exactly at the limit passes.
    const std::size_t count = platform::graphemeCount(prompt);
    if (count > RunwayValidationError::kMaximumPromptCharacters) {
        return std::unexpected(RunwayError::invalidInput(fmt::format(
            "Prompt exceeds Runway's 1000 character limit ({} characters). Please shorten your prompt.", count)));
    }
    return {};
}

std::vector<Tolm> tolmsOf(const std::vector<const RuckPack::Input*>& inputs) {
    std::vector<Tolm> items;
    items.reserve(inputs.size());
    for (const auto* input : inputs) {
        items.push_back(records::tolmFromPackInput(*input));
    }
    return items;
}

// Every input but the videos and audio clips: the image conversion passes over those without
// numbering them, so the parts are the same without reading them.
std::vector<const RuckPack::Input*> stillInputs(const RuckPack& pack) {
    std::vector<const RuckPack::Input*> inputs;
    for (const auto& input : pack.inputs) {
        if (!hasPrefix(input, "video") && !hasPrefix(input, "audio")) inputs.push_back(&input);
    }
    return inputs;
}

// The inputs' image items as upload parts, by the services' conversion or else the application's,
// which takes the bytes the pack kept.
std::vector<records::ImagePart> imagePartsOf(const RunwayJobServices& services, const RuckPack& pack,
                                             const std::vector<const RuckPack::Input*>& inputs, bool preferJPEG) {
    // An injected conversion sees only the items; the application's own also gets the pack's
    // inputs. Either may return fewer parts than inputs, so callers check the count or emptiness
    // of the result before indexing.
    const std::vector<Tolm> items = tolmsOf(inputs);
    return services.imageParts ? services.imageParts(items, preferJPEG)
                               : jobs::imageParts(items, preferJPEG, pack.inputs);
}

template <class Ratio>
std::pair<int, int> sizeOf(Ratio ratio) {
    return dimensions(ratio);
}

// What distinguishes one flow's provider stages and output from another's.
struct FlowOutput {
    // The path serves three ends: the task is created under it, failures are recorded with it, and
    // the result's endpoint is built from it. The views point to string literals in the flows, so
    // they stay valid; text built at run time belongs in the owning fields, meta and promptText.
    std::string_view path;  // "text_to_image"
    double deadlineSeconds = 180;
    std::string_view prefix;     // "out_img_"
    std::string_view extension;  // ".png"
    Tolm::Kind kind = Tolm::Kind::image;
    std::string_view dataURLType;  // "image/png"
    records::StringMap meta;       // besides "filename"
    std::optional<std::string> promptText;
};

// The extension without its dot; "" for none.
std::string extensionOf(const fs::path& file) {
    const std::string extension = file.extension().string();
    // A file "clip.mp4" gives "mp4". The empty case is returned early because substr(1) on an
    // empty string throws.
    return extension.empty() ? extension : extension.substr(1);
}

std::string endpointOf(std::string_view path) {
    return "/v1/" + std::string(path);
}

// A provider stage that failed, recorded in the job folder with Runway's reply; a stop is no
// failure of the provider and is not recorded.
RunwayJobFailure stageFailure(const RunwayServiceError& error, const RuckPack& pack, std::string_view path) {
    // Tested first, so that a cancelled call leaves before anything is written about it.
    if (error.isCancelled()) {
        return RunwayJobStopped{};
    }
    std::optional<nlohmann::json> reply;
    if (error.runwayErrorResponse) {
        reply = nlohmann::json(*error.runwayErrorResponse);
    }
    jobs::FailureDescription failure = describeFailure(error);
    // Read before the description is moved into the call below. The failure's own code doubles as
    // the recorded status.
    const std::int64_t status = failure.code;
    return jobs::captureAPIExecution(std::move(failure), pack, nlohmann::json::object(), std::move(reply), status,
                                     endpointOf(path));
}

// Wraps a local file error as a service error, so that trouble with the output folder or file is
// recorded through stageFailure in the same way as a failed provider call.
RunwayServiceError fileSystemError(const platform::FileError& error) {
    return RunwayServiceError{RunwayServiceError::Kind::fileSystem, error.code, error.message(), {}, {}};
}

// Connecting, the key, the task, the wait, the download and the output: the stretch every flow
// shares once its request body is ready.
template <class Body>
RunwayRuckExecutor::Result runTask(const Body& body, const FlowOutput& flow, const RuckPack& pack,
                                   const records::Ruck& ruck, const records::GenerationContext& context,
                                   const RunwayJobServices& services, std::stop_token stop) {
    // Sent before the key is loaded, so a missing key is reported after this stage and not in
    // place of it.
    auto& statusEvents = services.notifier.statusEvents();
    statusEvents.send(GenerationStatusEvent{context.interactionId, context,
                                            GenerationEvent{GenerationEvent::ValidatingGeneration{}},
                                            "Connecting to Runway..."});
    auto key = RunwayRuckExecutor::loadRunwayKey(context, statusEvents, services.key, stop);
    if (!key) {
        // The key failure is a narrower variant than the flow's failure. Visiting it rebuilds
        // whichever alternative it holds as a RunwayJobFailure, so a stop remains a stop and an
        // LLMError remains an LLMError.
        return std::visit(
            [](auto failure) -> RunwayRuckExecutor::Result { return std::unexpected(std::move(failure)); },
            std::move(key.error()));
    }
    // Must come before the key is moved into the service on the next line, since the string is
    // left unspecified after that. It also has to precede the first request, so that the pack
    // knows the key before any failure is recorded with it.
    pack.secrets->add(*key);

    RunwayService service(std::move(*key), services.service);
    // Both handlers capture by reference and are used only within this call. They let each stage
    // below return early with a failure tied to this flow's path.
    const auto failed = [&](const RunwayServiceError& error) { return stageFailure(error, pack, flow.path); };
    const auto fileFailed = [&](const platform::FileError& error) { return failed(fileSystemError(error)); };
    auto task = TAMSEL_TRY_OR(service.createTask(flow.path, body, pack.dir, stop), failed);
    statusEvents.send(GenerationStatusEvent{
        context.interactionId, context, GenerationEvent{GenerationEvent::GenerationQueued{}}, "Runway task queued..."});
    // The flow sets how long the wait may last: 600 seconds for video-to-video and 180 for the
    // other flows.
    auto output = TAMSEL_TRY_OR(service.pollTask(task.id, context, statusEvents, flow.deadlineSeconds, stop), failed);
    auto cached = TAMSEL_TRY_OR(
        service.download(
            output, flow.kind == Tolm::Kind::image ? platform::MediaKind::image : platform::MediaKind::video, stop),
        failed);

    auto outputs = TAMSEL_TRY_OR(pack.createOutputsDirectory(), fileFailed);
    // The name is made from the flow's prefix, the ruck id and the extension. The same name is
    // stored in the item's meta, so the record and the file on disk agree.
    const std::string name = RuckPack::outputFileName(flow.prefix, ruck.id, flow.extension);
    const fs::path destination = outputs / name;
    std::error_code error;
    // A file that is not there sets no error, so a first run passes. Removing an older output
    // means the copy creates a new file and does not write into the existing one.
    fs::remove(destination, error);
    if (!error) {
        fs::copy_file(cached, destination, fs::copy_options::overwrite_existing, error);
    }
    // One check serves both steps: a failed removal skips the copy and leaves its error here, and
    // otherwise the variable holds the outcome of the copy.
    if (error) {
        return std::unexpected(stageFailure(
            RunwayServiceError{RunwayServiceError::Kind::fileSystem, error.value(), error.message(), {}, {}}, pack,
            flow.path));
    }
    // Read back from the destination and not from the cache, so the data URL in the item is built
    // from the file that the result names.
    auto bytes = TAMSEL_TRY_OR(platform::readFile(destination), fileFailed);

    Tolm item;
    item.id = platform::Uuid::random();
    item.kind = flow.kind;
    item.dataRef = platform::makeDataURL(flow.dataURLType, bytes);
    item.createdBy = ruck.id;
    item.createdAt = std::chrono::system_clock::now();
    item.meta = flow.meta;
    item.meta[records::metaKey::kFilename] = name;

    // The body is encoded in field order, while the record takes a plain json value, hence the
    // trip through text. Parsing is told not to throw; a discarded value is no object, so the
    // record then falls back to an empty one.
    const nlohmann::ordered_json encoded = platform::jsonValueOf(body);
    auto request = nlohmann::json::parse(encoded.dump(), nullptr, false);
    records::RuckResult result;
    result.tolm = std::move(item);
    result.file = destination;
    result.endpoint = endpointOf(flow.path);
    result.method = "POST";
    result.request = request.is_object() ? std::move(request) : nlohmann::json::object();
    // The output's address is signed; the signature is no part of the record.
    result.response = nlohmann::json{{"task_id", task.id}, {"url", output.displayString()}};
    result.extractedFrom = "url";
    result.promptText = flow.promptText;
    return std::vector<records::RuckResult>{std::move(result)};
}

// The job's context and its status reporter; the job has none without an interaction id.
std::expected<std::pair<records::GenerationContext, Report>, RunwayJobFailure> begin(const records::Ruck& ruck,
                                                                                     const RunwayJobServices& services,
                                                                                     const std::string& model) {
    // Each flow calls this first, so a ruck without an interaction id fails before its inputs are
    // read or converted.
    auto context = records::GenerationContext::forRuck(ruck);
    if (!context) {
        return std::unexpected(LLMError::unknown("Missing interaction ID"));
    }
    // Without a tracker the reporter is an empty function, so the flows can call it with no check
    // for null.
    Report report = services.tracker ? services.tracker(*context, model) : Report([](const auto&) {});
    return std::pair{std::move(*context), std::move(report)};
}

template <class Ratio>
void reportPreparing(const Report& report, Ratio ratio) {
    // The event takes its size as doubles, while the ratio's dimensions are integers. Reported
    // before the flow's prompt limit check, so a job refused for a long prompt has already
    // announced its size.
    const auto [width, height] = sizeOf(ratio);
    report(GenerationEvent::PreparingGeneration{static_cast<double>(width), static_cast<double>(height)});
}

template <class Ratio>
records::StringMap videoMeta(std::string_view model, Ratio ratio) {
    // The map holds only strings, so a ratio of 1280 by 720 is stored as "1280" and "720".
    const auto [width, height] = sizeOf(ratio);
    return {{"model", std::string(model)}, {"width", std::to_string(width)}, {"height", std::to_string(height)}};
}

}  // namespace

// Gives the readable text for any failure a flow can return. Adding an alternative to the variant
// stops this visitor from compiling until it handles the new type, as it does the one in
// ruckFailure.
std::string describe(const RunwayJobFailure& failure) {
    struct Visit {
        std::string operator()(const LLMError& e) const { return e.message(); }
        std::string operator()(const RunwayError& e) const { return e.message(); }
        std::string operator()(const RunwayValidationError& e) const { return e.message(); }
        std::string operator()(const platform::FileError& e) const { return e.message(); }
        std::string operator()(const RunwayJobStopped&) const { return "Generation cancelled"; }
        std::string operator()(const jobs::APIExecutionError& e) const { return e.message(); }
    };
    return std::visit(Visit{}, failure);
}

jobs::FailureDescription describeFailure(const RunwayServiceError& error) {
    // A transport error is the actual cause and describes itself; this error's own code,
    // description and reply are not used then. Otherwise the reply, when there is one, goes into
    // the user info beside the domain and code.
    if (error.transport) return jobs::describeFailure(*error.transport);
    nlohmann::json userInfo = nlohmann::json::object();
    if (error.runwayErrorResponse) {
        userInfo["runway_error_response"] = nlohmann::json(*error.runwayErrorResponse);
    }
    return jobs::FailureDescription::described(std::string(RunwayServiceError::kDomain), error.code, error.description,
                                               std::move(userInfo));
}

RunwayRatios pickedRunwayRatios(const MediaDimensionSettings& settings) {
    // Filled by position, so the order here has to follow the order of the struct's fields.
    return RunwayRatios{settings.runwayTextToImageRatio(), settings.runwayGen4Ratio(), settings.runwayTransitionRatio(),
                        settings.runwayAlephRatio()};
}

bool RunwayRuckExecutor::forceDualImage(const records::Ruck& ruck) {
    return jobs::videoParameters(ruck).forceDualImage;
}

RunwayRuckExecutor::Result RunwayRuckExecutor::execute(const RuckPack& pack, const records::Ruck& ruck,
                                                       const RunwayJobServices& services, std::stop_token stop) const {
    // The order of the tests decides the flow. Image output ignores the video and dual-image
    // rules. For video output a video input wins over everything else: one video with two images
    // runs video-to-video even when dual image is forced. Without a video, the forced flag chooses
    // the transition, and otherwise image-to-video takes the first image.
    switch (ruck.outputKind) {
        case records::Ruck::OutputKind::image:
            return generateTextToImage(pack, ruck, services, std::move(stop));
        case records::Ruck::OutputKind::video:
            break;
        default:
            return std::unexpected(LLMError::unknown("Runway executor can't handle outputKind: " +
                                                     std::string(platform::rawValue(ruck.outputKind))));
    }
    const auto videos = inputsOfKind(pack, "video");
    if (videos.size() > 1) {
        return std::unexpected(RunwayError::unsupportedInputs(fmt::format(
            "Only a single video input is supported for video-to-video generation, got {}.", videos.size())));
    }
    if (videos.size() == 1) {
        return generateVideoToVideo(pack, ruck, services, std::move(stop));
    }
    if (!forceDualImage(ruck)) {
        return generateImageToVideo(pack, ruck, services, std::move(stop));
    }
    // Two images alone do not lead here; the ruck must ask for it. When it does, one or three
    // images are refused and do not fall back to image-to-video.
    if (inputsOfKind(pack, "image").size() == 2) {
        return generateDualImageTransition(pack, ruck, services, std::move(stop));
    }
    return std::unexpected(
        RunwayError::unsupportedInputs("Dual-image video generation requires exactly 2 image inputs"));
}

RunwayRuckExecutor::Result RunwayRuckExecutor::generateTextToImage(const RuckPack& pack, const records::Ruck& ruck,
                                                                   const RunwayJobServices& services,
                                                                   std::stop_token stop) const {
    auto begun = TAMSEL_TRY(begin(ruck, services, "text-to-image"));
    // The names are references into begun, which therefore has to live until the flow returns; it
    // also keeps the reporter alive through runTask.
    const auto& [context, report] = begun;

    auto joined = TAMSEL_TRY(joinedText(pack));
    const auto parts = imagePartsOf(services, pack, stillInputs(pack), false);
    // Built before the prompt because the tags it carries have to be mentioned there.
    auto references = referenceImageEntries(parts);
    // The default is chosen first and the tags are added after it, so the limit below is measured
    // on the text that is really sent. A prompt "a cat" with one reference tagged "img1" becomes
    // "a cat\nUse @img1 as references."
    const std::string prompt =
        promptAddingReferenceTags(promptOrDefault(joined, kTextToImageDefaultPrompt), references);

    const RunwayTextToImageRatio ratio = services.ratios.textToImage;
    reportPreparing(report, ratio);
    TAMSEL_TRY(checkPromptLimit(prompt));

    RunwayTextToImageRequest body{prompt, ratio, "gen4_image", std::nullopt, std::nullopt, std::nullopt};
    // Left unset when there are no images, so the body carries no empty list.
    if (!references.empty()) {
        body.referenceImages = std::move(references);
    }
    TAMSEL_TRY(body.validate());

    // The record keeps the full prompt, with the default text and reference tags included.
    FlowOutput flow{"text_to_image", 180, "out_img_", ".png", Tolm::Kind::image, "image/png", {}, prompt};
    return runTask(body, flow, pack, ruck, context, services, std::move(stop));
}

RunwayRuckExecutor::Result RunwayRuckExecutor::generateVideoToVideo(const RuckPack& pack, const records::Ruck& ruck,
                                                                    const RunwayJobServices& services,
                                                                    std::stop_token stop) const {
    const std::string model(tolms::runway::kVideoToVideoModel);
    auto begun = TAMSEL_TRY(begin(ruck, services, model));
    const auto& [context, report] = begun;

    const auto videos = inputsOfKind(pack, "video");
    // execute comes here only with exactly one video. The check keeps front() below valid for any
    // other caller.
    if (videos.empty()) {
        return std::unexpected(RunwayError::unsupportedInputs("Need a video input for video-to-video generation."));
    }
    auto joined = TAMSEL_TRY(joinedText(pack));
    const std::string prompt = promptOrDefault(joined, kVideoToVideoDefaultPrompt);
    auto video = TAMSEL_TRY(platform::readFile(videos.front()->file));
    // The whole video travels inside the request as a data URL. Its type comes from the file
    // extension, and one that is not accepted gives "application/octet-stream".
    const std::string videoUri = platform::makeDataURL(mediaMimeType(extensionOf(videos.front()->file)), video);
    const auto parts = imagePartsOf(services, pack, stillInputs(pack), true);

    const RunwayAlephRatio ratio = services.ratios.aleph;
    reportPreparing(report, ratio);
    TAMSEL_TRY(checkPromptLimit(prompt));

    RunwayVideoToVideoRequest body{model, videoUri, prompt, ratio, std::nullopt, std::nullopt, std::nullopt};
    // Only the first still image is sent as a reference; further ones are converted but not used.
    if (!parts.empty()) {
        body.references = std::vector<RunwayVideoReference>{
            {"image", platform::makeDataURL(parts.front().mimeType, parts.front().data)}};
    }

    auto meta = videoMeta(model, ratio);
    meta[records::metaKey::kRatio] = std::string(platform::rawValue(ratio));
    // The result records the joined text and not the prompt sent, so a job without text has an
    // empty prompt here although the default went to Runway.
    FlowOutput flow{"video_to_video", 600, "out_vid_", ".mp4", Tolm::Kind::video, "video/mp4", std::move(meta), joined};
    return runTask(body, flow, pack, ruck, context, services, std::move(stop));
}

RunwayRuckExecutor::Result RunwayRuckExecutor::generateDualImageTransition(const RuckPack& pack,
                                                                           const records::Ruck& ruck,
                                                                           const RunwayJobServices& services,
                                                                           std::stop_token stop) const {
    auto begun = TAMSEL_TRY(begin(ruck, services, std::string(kRunwayTransitionModel)));
    const auto& [context, report] = begun;

    // The order of the two images in the pack fixes their roles: the first becomes the opening
    // frame and the second the closing one.
    const auto images = inputsOfKind(pack, "image");
    if (images.size() != 2) {
        return std::unexpected(RunwayError::unsupportedInputs(
            fmt::format("Dual-image video generation requires exactly 2 image inputs, got {}", images.size())));
    }
    // The shared pointers are held as locals because the spans given to the checks below only view
    // their bytes.
    auto first = TAMSEL_TRY(images[0]->bytes());
    auto last = TAMSEL_TRY(images[1]->bytes());

    const RunwayTransitionRatio ratio = services.ratios.transition;
    reportPreparing(report, ratio);
    // Runs on the original bytes, before conversion, so an image of the wrong shape is refused
    // without the cost of converting both. The label tells the reader which of the two is at
    // fault.
    TAMSEL_TRY(validateAspectRatio(std::as_bytes(std::span(*first)), "First image"));
    TAMSEL_TRY(validateAspectRatio(std::as_bytes(std::span(*last)), "Last image"));

    auto joined = TAMSEL_TRY(joinedText(pack));
    const std::string prompt = promptOrDefault(joined, kTransitionDefaultPrompt);

    const auto parts = imagePartsOf(services, pack, images, true);
    // A part dropped by the conversion would leave parts[1] out of range, or put the closing frame
    // in the opening place.
    if (parts.size() != 2) {
        return std::unexpected(
            RunwayError::unsupportedInputs("Failed to convert both images for dual-image video generation"));
    }
    auto promptImage = TAMSEL_TRY(RunwayPromptImage::validatedArray({
        {platform::makeDataURL(parts[0].mimeType, parts[0].data), RunwayImagePosition::first},
        {platform::makeDataURL(parts[1].mimeType, parts[1].data), RunwayImagePosition::last},
    }));
    TAMSEL_TRY(validatePromptText(prompt));

    // Eight seconds: the one length Veo is sure to make between two given frames. Silent, as
    // transitions have always been.
    RunwayTransitionRequest body;
    body.promptImage = std::move(promptImage);
    body.ratio = ratio;
    body.promptText = prompt;
    // The meta marks the result as made from two images. Unlike the other video flows, this one
    // does not store the ratio's raw text, only width and height.
    auto meta = videoMeta(kRunwayTransitionModel, ratio);
    meta[records::metaKey::kDualImage] = "true";
    FlowOutput flow{"image_to_video",  180,         "out_dual_vid_", ".mp4",
                    Tolm::Kind::video, "video/mp4", std::move(meta), prompt};
    return runTask(body, flow, pack, ruck, context, services, std::move(stop));
}

RunwayRuckExecutor::Result RunwayRuckExecutor::generateImageToVideo(const RuckPack& pack, const records::Ruck& ruck,
                                                                    const RunwayJobServices& services,
                                                                    std::stop_token stop) const {
    auto begun = TAMSEL_TRY(begin(ruck, services, "gen4_turbo"));
    const auto& [context, report] = begun;

    const auto images = inputsOfKind(pack, "image");
    // Reached with no image when a video ruck holds only text, since execute does not check this
    // case itself.
    if (images.empty()) {
        return std::unexpected(RunwayError::unsupportedInputs("Need an image input for video gen"));
    }
    const RunwayGen4TurboRatio ratio = services.ratios.gen4;
    reportPreparing(report, ratio);

    // Both branches below set the type and the bytes together, so the data URL describes what it
    // holds.
    std::string mimeType;
    tolms::SharedBytes bytes;
    // Only the first image is converted; any others in the pack play no part in this flow.
    const auto parts = imagePartsOf(services, pack, {images.front()}, true);
    if (!parts.empty()) {
        mimeType = parts.front().mimeType;
        bytes = parts.front().data;
    } else {
        // With no part converted, the pack's own bytes are sent, and the type is taken from the
        // file extension alone.
        const RuckPack::Input& input = *images.front();
        mimeType = platform::ImageUtility::mimeType(extensionOf(input.file));
        auto raw = input.bytes();
        if (!raw) {
            logger_.error(fmt::format("Runway image conversion failed: {} \u2013 falling back to raw asset.",
                                      raw.error().message()));
            raw = input.bytes();
        }
        if (!raw) return std::unexpected(std::move(raw.error()));
        bytes = tolms::SharedBytes(std::move(*raw));
    }
    // Checks the bytes that will be sent, converted or raw. Without a label the message speaks of
    // "Image".
    TAMSEL_TRY(validateAspectRatio(std::as_bytes(std::span(bytes.bytes())), std::nullopt));

    auto joined = TAMSEL_TRY(joinedText(pack));
    // The text is optional here. Only a truly empty string leaves the prompt out of the body;
    // whitespace alone is sent as it is, because this flow does not use promptOrDefault.
    if (!joined.empty()) {
        TAMSEL_TRY(checkPromptLimit(joined));
    }

    const RunwayGen4TurboRequest body{RunwayPromptImage::string(platform::makeDataURL(mimeType, bytes)),
                                      "gen4_turbo",
                                      ratio,
                                      std::nullopt,
                                      joined.empty() ? std::nullopt : std::optional(joined),
                                      RunwayVideoDuration::five,
                                      std::nullopt};
    auto meta = videoMeta("gen4_turbo", ratio);
    meta[records::metaKey::kRatio] = std::string(platform::rawValue(ratio));
    // Shares the endpoint with the transition flow; the file prefix and the meta tell their
    // results apart.
    FlowOutput flow{"image_to_video", 180, "out_vid_", ".mp4", Tolm::Kind::video, "video/mp4", std::move(meta), joined};
    return runTask(body, flow, pack, ruck, context, services, std::move(stop));
}

}  // namespace tamsel::clients
