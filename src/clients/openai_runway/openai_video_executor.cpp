/*
 * Takes one Sora job from the selected items to a stored video on the calling thread, in a fixed
 * order: settings and prompt, the local records, the multipart form, the creating request, the
 * polling, the download and the result. Model, size and seconds are settled once near the start,
 * and both the form and the records read those same values. The lambdas in execute share its
 * locals by reference: fail relies on the request record built before it, and the polling check
 * leaves its last job and its error behind for the code after the loop to judge.
 */
#include "clients/openai_runway/openai_video_executor.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "jobs/api_exchange_capture.hpp"
#include "jobs/executor_inputs.hpp"
#include "jobs/provider_request_helpers.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_url.hpp"
#include "platform/media_types.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/preprocessing.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/task_polling.hpp"

namespace tamsel::clients {

namespace fs = std::filesystem;
namespace keys = records::preprocessing_keys;
using records::GenerationEvent;
using records::LLMError;
using records::Tolm;

namespace {

// Used as the request path, as a segment of the follow-up addresses and as the endpoint named in
// captures and results. The contentPath in execute spells the same word itself, so the two must
// change together.
constexpr std::string_view kEndpoint = "videos";
constexpr std::string_view kStandardModel = "sora-2";
constexpr std::string_view kHighFidelityModel = "sora-2-pro";

// The texts, each trimmed, blank ones left out, one per line.
std::string videoPrompt(const std::vector<Tolm>& items) {
    // The separator depends on what has been kept so far, not on the item's position, so a blank
    // first text leaves no empty line: "  a cat ", "   " and "at night" give "a cat", a line feed
    // and "at night". With nothing kept, the default prompt stands in.
    std::string prompt;
    for (const Tolm& item : items) {
        if (item.kind != Tolm::Kind::text) continue;
        const std::string_view line = platform::trimmedWhitespace(item.dataRef);
        if (line.empty()) continue;
        if (!prompt.empty()) prompt += '\n';
        prompt += line;
    }
    return prompt.empty() ? std::string(OpenAIVideoRuckExecutor::kDefaultPrompt) : prompt;
}

// A job id goes into the request path; one the provider would never give (a slash, "..", a query)
// must not move the request elsewhere on the server.
bool isPlainJobID(std::string_view id) {
    // The empty id needs its own test because all_of is true for an empty range, and "." and ".."
    // need theirs because a dot is itself an unreserved character. So "video_12-a" passes while
    // "a/b" stops at the slash. The cast keeps bytes above 127 from arriving as negative values.
    return !id.empty() && id != "." && id != ".." && std::ranges::all_of(id, [](char c) {
        return platform::isUnreservedURLCharacter(static_cast<unsigned char>(c));
    });
}

// Turns the encoder's expected into the optional that captures and results take; a job that cannot
// be encoded becomes an absent reply, and the reason is dropped.
std::optional<nlohmann::json> jobDictionary(const OpenAIVideoJob& job) {
    auto dictionary = jobs::jsonDictionary(job);
    return dictionary ? std::optional(std::move(*dictionary)) : std::nullopt;
}

// Brings file errors into the error type that fail accepts, so disk trouble is recorded the same
// way as a provider error.
LLMError fileFailure(const platform::FileError& error) {
    return LLMError::fileSaveFailed(error.message());
}

}  // namespace

// The result holds plain values, so a job can carry it to its worker thread without going back to
// the settings object.
SoraVideoSettings soraVideoSettings(MediaDimensionSettings& settings) {
    return SoraVideoSettings{settings.soraSize(OpenAIVideoRuckExecutor::kAllowedSizes),
                             settings.selectedReferenceFitPolicy().get(), settings.selectedBackgroundMode().get()};
}

bool highFidelityModeEnabled(const platform::SettingsStore& userDefaults) {
    return userDefaults.boolean(jobs::kHighFidelityModeEnabledKey, false);
}

// The recorded code is the enumerator's own number, 0 for jobFailed and 1 for pollTimeout, so
// reordering Case would change what captures say.
jobs::FailureDescription describeFailure(const VideoExecutorError& error) {
    return jobs::FailureDescription{"OpenAIVideoRuckExecutor.VideoExecutorError",
                                    static_cast<std::int64_t>(error.errorCase), error.message()};
}

std::string VideoExecutorError::message() const {
    if (errorCase == Case::pollTimeout) {
        return "The video was not finished in time.";
    }
    // Job, error and message are each optional and are tested in that order before being read.
    // Trimming only decides whether the text is blank; the provider's message is returned with its
    // spacing intact.
    if (job && job->error && job->error->message && !platform::trimmedWhitespace(*job->error->message).empty()) {
        return *job->error->message;
    }
    return "The video job failed.";
}

const records::TolmsSpecification& OpenAIVideoRuckExecutor::specification() {
    return jobs::specification(jobs::TabledExecutor::openAIVideo);
}

// The name depends on the job id alone, so running the same job again yields the same file name.
std::string OpenAIVideoRuckExecutor::outputFileName(const platform::Uuid& ruckID) {
    return records::RuckPack::outputFileName("out_openai_vid_", ruckID, records::RuckPack::fileExtension("video/mp4"));
}

std::expected<std::vector<records::RuckResult>, OpenAIVideoRuckExecutor::Failure> OpenAIVideoRuckExecutor::execute(
    const records::RuckPack& pack, const records::Ruck& ruck, const OpenAIVideoJobServices& services,
    std::stop_token stop) const {
    // A refusal here returns before fail exists, so it does not pass through the failure capture
    // used further down.
    const auto interactor = TAMSEL_TRY(startOpenAIJob(pack, ruck, services));
    // Calling an empty std::function throws, so each optional service is tested first. Without the
    // switch the standard model is used, and without settings the 1280 by 720 default.
    const bool highFidelity = services.highFidelity && services.highFidelity();
    const std::string model(highFidelity ? kHighFidelityModel : kStandardModel);
    const SoraVideoSettings settings = services.videoSettings ? services.videoSettings() : SoraVideoSettings{};
    // Whole numbers give the size text its exact form, "1280x720" by default, which is also what
    // the form and the metering headers send.
    const int width = static_cast<int>(settings.size.width);
    const int height = static_cast<int>(settings.size.height);
    const std::string sizeText = fmt::format("{}x{}", width, height);
    services.report(GenerationEvent::PreparingGeneration{settings.size.width, settings.size.height});

    const std::vector<Tolm> items = records::RuckPack::inputTolms(pack.inputs);
    const std::string prompt = videoPrompt(items);
    std::vector<records::ImagePart> parts =
        services.imageParts ? services.imageParts(items) : std::vector<records::ImagePart>{};
    // Points into parts, which must therefore stay alive and unchanged for as long as reference is
    // used. Only the first part is sent.
    const records::ImagePart* reference = parts.empty() ? nullptr : &parts.front();
    // The metadata comes from the first image item rather than from the converted part, because
    // the preprocessing results are kept under the item's keys. It stays empty when the selection
    // has no image.
    std::map<std::string, std::string> referenceMeta;
    if (const auto image = std::ranges::find(items, Tolm::Kind::image, &Tolm::kind); image != items.end()) {
        referenceMeta = image->meta;
    }
    const auto referenceValue = [&](std::string_view key) { return records::metaValue(referenceMeta, key); };
    services.report(GenerationEvent::StartingGeneration{});

    const std::string fitPolicy(platform::rawValue(settings.fitPolicy));
    const std::string background(platform::rawValue(settings.background));
    // The detailed account of the request, used for failure captures and for the final result. It
    // holds more than is sent: target sizes, reference mode and the has_ flags are local notes,
    // and seconds is a number here but text in the form.
    nlohmann::ordered_json record{{"model", model},
                                  {"prompt", prompt},
                                  {"seconds", defaultVideoDurationSeconds},
                                  {"size", sizeText},
                                  {"target_width", width},
                                  {"target_height", height},
                                  {"reference_mode", fitPolicy},
                                  {"reference_background", background},
                                  {"has_reference_image", reference != nullptr},
                                  {"has_video_reference", false}};
    if (reference != nullptr) {
        record["reference_filename"] = reference->filename;
    }
    // A key the preprocessing did not set leaves its member out instead of writing null.
    for (const auto& [name, key] : {std::pair{"reference_normalized_width", keys::normalizedWidth},
                                    std::pair{"reference_normalized_height", keys::normalizedHeight},
                                    std::pair{"reference_normalized_sha256", keys::normalizedSha256}}) {
        if (auto value = referenceValue(key)) {
            record[name] = std::move(*value);
        }
    }
    // The shorter account that is saved before sending; it leaves out the reference details held
    // in the record above.
    const nlohmann::ordered_json summary{{"model", model},
                                         {"prompt", prompt},
                                         {"size", sizeText},
                                         {"seconds", defaultVideoDurationSeconds},
                                         {"has_reference_image", reference != nullptr}};
    // One text, "8" by default, serves the form field, the metering header and the fallback for
    // the item's duration.
    const std::string seconds = std::to_string(defaultVideoDurationSeconds);
    const OpenAIProxyHeaders metering{{OpenAIProxyHeader::outputVideoSeconds, seconds},
                                      {OpenAIProxyHeader::outputVideoSize, sizeText}};
    // Absent when the record is no JSON (a prompt that is not valid UTF-8).
    const auto requestRecord = jobs::jsonDictionary(record);
    const std::optional<nlohmann::json> requestDictionary =
        requestRecord ? std::optional(*requestRecord) : std::nullopt;

    // Every failure from here on is recorded with what the provider really answered.
    const auto fail = [&](const OpenAIJobError& error) -> Failure {
        // Accepts both plain job errors and widened interactor errors. The captured request
        // dictionary is read by reference, so it has to be declared before this lambda.
        return captureOpenAIJobFailure(error, pack, requestDictionary, std::string(kEndpoint));
    };
    const auto unformed = [&] { return fail(LLMError::unknown("Failed to create valid OpenAI request")); };

    std::vector<tolms::HTTP::MultipartPart> fields;
    fields.push_back(tolms::HTTP::MultipartPart::field("model", model));
    fields.push_back(tolms::HTTP::MultipartPart::field("prompt", prompt));
    fields.push_back(tolms::HTTP::MultipartPart::field("size", sizeText));
    fields.push_back(tolms::HTTP::MultipartPart::field("seconds", seconds));
    if (reference != nullptr) {
        fields.push_back(tolms::HTTP::MultipartPart::sharedFile("input_reference", reference->filename,
                                                                reference->mimeType, reference->data.shared()));
    }
    // The reference goes out from the bytes the job shares, not from a copy in a form.
    const auto created = accounts::waitingForResult(interactor.makeMultipartRequest(
        kEndpoint, fields, "----kivoden-" + platform::Uuid::random().text(), model, metering));
    if (!created) {
        return std::unexpected(unformed());
    }
    jobs::saveRequestCapture(*created, summary, pack);

    // Only the id of this first answer is used further on; its state is not examined, since the
    // first check reads the job afresh.
    auto submitted = TAMSEL_TRY_OR(interactor.send<OpenAIVideoJob>(*created, stop),
                                   [&](auto&& error) { return fail(widen(error)); });
    services.report(GenerationEvent::GenerationQueued{});
    if (!isPlainJobID(submitted.id)) {
        return std::unexpected(fail(LLMError::unexpectedResponse("OpenAI returned an unusable video id")));
    }
    // The job's own address on the credential's base, its id one segment below "videos".
    const auto jobURL = [&](std::string_view id, std::string_view tail) -> std::optional<std::string> {
        // Asked for at each call instead of being kept, and a missing authorization gives no
        // address. For the id "video_1" and the tail "content" the path after the base is
        // "videos/video_1/content".
        const auto authorized = interactor.authorization();
        const auto url = authorized ? authorized->base.appendingPath(kEndpoint).appendingIdentifier(id) : std::nullopt;
        return url ? std::optional(url->appendingPath(tail).absoluteString()) : std::nullopt;
    };

    // The shared polling loop paces the checks; what went wrong in a check is kept here, since
    // the loop only learns that it failed.
    std::int64_t attempt = 0;
    std::optional<OpenAIJobError> checkFailure;
    std::optional<OpenAIVideoJob> lastJob;
    const std::function<std::expected<OpenAIVideoJob, tolms::HTTPError>()> check =
        [&]() -> std::expected<OpenAIVideoJob, tolms::HTTPError> {
        // Counted before the request goes out, so the first check reports 1 and a check that fails
        // is reported too.
        services.report(GenerationEvent::CheckingGenerationStatus{++attempt});
        const auto address = jobURL(submitted.id, {});
        // A missing address is turned into a failed request, so the single test below covers both
        // cases.
        const auto request = address ? interactor.makeGETRequest(*address, model)
                                     : accounts::ServiceRequest(std::unexpected(accounts::ServiceError::invalidUrl()));
        if (!request) {
            checkFailure = LLMError::unknown("Failed to create valid OpenAI request");
            return std::unexpected(tolms::HTTPError::invalidResponse());
        }
        auto job = interactor.send<OpenAIVideoJob>(*request, stop);
        if (!job) {
            checkFailure = widen(job.error());
            return std::unexpected(tolms::HTTPError::invalidResponse());
        }
        // Copied before the move on the next line, which leaves the original unusable. The copy is
        // needed because a loop that ends without success hands back no job, and the code after it
        // must tell a failed job from an unfinished one.
        lastJob = *job;
        return std::move(*job);
    };
    // The total is 4.0 * 60 = 240 seconds and follows from the two constants, so changing either
    // one keeps the time limit in step with the number of checks.
    const tolms::PollSchedule schedule{kStatusCheckInterval * static_cast<double>(kMaximumStatusChecks),
                                       kStatusCheckInterval, kMaximumStatusChecks};
    // The clock is dereferenced without a test, so unlike the optional functions above it must be
    // set.
    auto finished = tolms::pollUntilComplete<OpenAIVideoJob>(check, schedule, nullptr, stop, *services.clock);
    if (!finished) {
        // The order matters: a stop during a transfer shows up as a check's own error and is
        // reported from there, while a stop during a wait leaves none and is caught by the next
        // test. What remains is a failed job or one that ran out of checks.
        if (checkFailure) {
            return std::unexpected(fail(std::move(*checkFailure)));
        }
        if (stop.stop_requested()) {
            // What a stop in the middle of a transfer gives too.
            return std::unexpected(fail(LLMError::networkError(
                records::ErrorValue::urlLoading("cancelled", jobs::urlErrorCode(tolms::URLError::Code::cancelled)))));
        }
        // False also when no check ever delivered a job, which then counts as a timeout; lastJob
        // is dereferenced only when this is true.
        const bool failed = lastJob && lastJob->isFailure();
        const VideoExecutorError error{
            failed ? VideoExecutorError::Case::jobFailed : VideoExecutorError::Case::pollTimeout,
            failed ? lastJob : std::nullopt};
        // Captured directly rather than through fail, because the status and the reply are chosen
        // here from the job and not taken from a failed exchange.
        return std::unexpected(jobs::captureAPIExecution(describeFailure(error), pack, requestDictionary,
                                                         failed ? jobDictionary(*lastJob) : std::nullopt,
                                                         failed ? 422 : 504, std::string(kEndpoint)));
    }
    const OpenAIVideoJob& job = *finished;
    services.report(GenerationEvent::ProcessingGenerationResult{});
    // This id comes from a later answer than the one checked after submission, and it goes into
    // the download path, so it is tested again.
    if (!isPlainJobID(job.id)) {
        return std::unexpected(fail(LLMError::unexpectedResponse("OpenAI returned an unusable video id")));
    }

    // The path without the base, kept only to say in the result where the video came from; the
    // download uses contentAddress.
    const std::string contentPath = "videos/" + job.id + "/content";
    const auto contentAddress = jobURL(job.id, "content");
    if (!contentAddress) {
        return std::unexpected(unformed());
    }
    auto download = interactor.makeGETRequest(*contentAddress, model);
    if (!download) {
        return std::unexpected(unformed());
    }
    // Added to the finished request because jobURL builds paths only, without a query.
    download->url = download->url->appendingQueryItem("variant", "video");
    const auto temporary = TAMSEL_TRY_OR(interactor.download(*download, platform::MediaKind::video, stop),
                                         [&](auto&& error) { return fail(widen(error)); });
    // The result is tested only after the temporary file is removed, so a failed read leaves no
    // file behind either. An error while removing does not fail the job.
    auto bytes = platform::readFile(temporary);
    std::error_code ignored;
    fs::remove(temporary, ignored);  // the video lives on in the job folder; a leftover would fill the disk
    if (!bytes) {
        return std::unexpected(fail(fileFailure(bytes.error())));
    }
    const auto outputs =
        TAMSEL_TRY_OR(pack.createOutputsDirectory(), [&](auto&& error) { return fail(fileFailure(error)); });
    const fs::path file = outputs / outputFileName(ruck.id);
    TAMSEL_TRY_OR(platform::writeFileAtomically(file, *bytes, records::RuckPack::kOutputDurability),
                  [&](auto&& error) { return fail(fileFailure(error)); });

    // Built only after the file is written, so the filename in its metadata refers to a stored
    // video. The file and dataRef are made from the same bytes.
    Tolm output;
    output.id = platform::Uuid::random();
    output.kind = Tolm::Kind::video;
    output.dataRef = platform::makeDataURL("video/mp4", *bytes);
    output.createdBy = ruck.id;
    output.createdAt = std::chrono::system_clock::now();
    // Width and height are those requested, not measured from the video. The duration prefers the
    // provider's own seconds, and the background prefers what the preprocessing noted over the
    // current setting.
    output.meta = {
        {records::metaKey::kFilename, file.filename().string()},
        {records::metaKey::kWidth, std::to_string(width)},
        {records::metaKey::kHeight, std::to_string(height)},
        {records::metaKey::kDuration, job.seconds.value_or(seconds)},
        {records::metaKey::kModel, model},
        {records::metaKey::kSize, sizeText},
        {records::metaKey::kProvider, "OpenAI"},
        {records::metaKey::kReferenceMode, fitPolicy},
        {records::metaKey::kHasReferenceImage, reference != nullptr ? "true" : "false"},
        {records::metaKey::kReferenceBackground, referenceValue(keys::normalizedBackground).value_or(background)}};
    if (auto sha = referenceValue(keys::normalizedSha256)) output.meta[records::metaKey::kReferenceSha256] = *sha;
    if (auto key = referenceValue(keys::normalizedCacheKey)) output.meta[records::metaKey::kReferenceCacheKey] = *key;

    std::optional<nlohmann::json> response = jobDictionary(job);
    // The result carries both sides as JSON, and the dereference of requestDictionary below relies
    // on this test.
    if (!requestDictionary || !response) {
        return std::unexpected(fail(LLMError::unknown("Failed to convert to dictionary")));
    }
    records::RuckResult result;
    result.tolm = std::move(output);
    result.file = file;
    // Endpoint, method and request describe the creating call, whereas the response is the job as
    // last polled.
    result.endpoint = std::string(kEndpoint);
    result.method = "POST";
    result.request = *requestDictionary;
    result.response = std::move(response);
    result.extractedFrom = contentPath;
    result.promptText = prompt;
    return std::vector<records::RuckResult>{std::move(result)};
}

}  // namespace tamsel::clients
