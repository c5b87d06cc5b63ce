/*
 * Turns a job's pack and results into the manifest and captures kept in its folder. Both writers
 * start from the same pack and build the manifest under a file name made from the interaction id,
 * so the second write replaces the first. In `finalize`, the request and response pass through
 * `extractBlobs`, the trimmed values become capture files, and the manifest then refers to those
 * files by name and digest. That fixes the order: the outputs folder first, blobs and captures
 * next, the manifest after them, and deletion last. The two writers share no state beyond the
 * folder on disk.
 */
#include "records/ruck_pack_finalizer.hpp"

#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "build_config.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::records {

namespace fs = std::filesystem;

namespace RuckPackFinalizer {

namespace {

// Built once, on first use, and shared by the helpers here; `finalize` logs its closing line
// through a logger of its own.
const platform::Logger& finalizerLogger() {
    static const platform::Logger logger(platform::Logger::defaultSubsystem(), "RuckPackFinalizer");
    return logger;
}

// Adapts an error type that has a `message()` to this module's error, so one name can be handed to
// TAMSEL_TRY_OR whichever call failed. Only the text survives; the kind of error does not.
template <class Error>
FinalizeError finalizeError(const Error& error) {
    return FinalizeError{error.message()};
}

// The fallback is used only when the build carries an empty version. The writers pass different
// ones: "1.0" while the job runs, "?" at the end.
std::string appVersion(std::string_view fallback) {
    const std::string_view version = build::kVersion;
    return version.empty() ? std::string(fallback) : std::string(version);
}

// Gathers the prompt from the text inputs as they stand on disk, not from `pack.prompt`, and joins
// them with a bare newline: "a" and "b" give "a\nb". No usable text gives no value, while a single
// empty text file gives an empty string.
std::optional<std::string> initialPromptText(const RuckPack& pack) {
    std::vector<std::string> texts;
    for (const RuckPack::Input& input : pack.inputs) {
        if (input.kind != "text") {
            continue;
        }
        // A file that does not hold UTF-8 text has no prompt text to give, and its bytes could not
        // be written into the manifest: it is skipped like one that cannot be read.
        std::expected<std::string, platform::FileError> text = platform::readFile(input.file);
        if (text && platform::isValidUtf8(*text)) {
            texts.push_back(std::move(*text));
        }
    }
    if (texts.empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        joined += (i == 0 ? "" : "\n") + texts[i];
    }
    return joined;
}

// An empty list becomes no value, so a manifest tells "no steps" by absence rather than by an
// empty list.
std::optional<std::vector<PreprocessingStep>> manifestPreprocessingSteps(const RuckPack& pack) {
    if (pack.preprocessingSteps.empty()) {
        return std::nullopt;
    }
    return pack.preprocessingSteps;
}

// Copies the top-level members one by one, each wrapped in AnyCodable; a value that is not an
// object gives an empty result.
records::AnyCodableObject anyObject(const nlohmann::json& object) {
    records::AnyCodableObject result;
    if (object.is_object()) {
        for (const auto& [key, value] : object.items()) {
            result.emplace(key, records::AnyCodable(value));
        }
    }
    return result;
}

// Absent, non-object and empty values, a missing key and a member that is not a string all give no
// value. An empty string does count as found.
std::optional<std::string> textMember(const std::optional<nlohmann::json>& object, const char* key) {
    if (!object || !object->is_object() || object->empty()) {
        return std::nullopt;
    }
    const auto found = object->find(key);
    if (found == object->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// The target name depends only on the interaction id, so both writers reach the same file. The
// caller picks the durability because only the last write has to survive a crash.
[[nodiscard]] std::expected<void, FinalizeError> writeManifestFile(const InteractionManifest& manifest,
                                                                   const fs::path& dir, ManifestMemberOrder order,
                                                                   platform::Durability durability) {
    const fs::path file = dir / manifestFileName(manifest.interactionId);
    finalizerLogger().debug(
        fmt::format("📝 Writing manifest: {} with status: {}", file.filename().string(), manifest.status));
    finalizerLogger().debug(fmt::format("📂 Directory: {}", dir.filename().string()));
    TAMSEL_TRY_OR(writeManifest(manifest, file, order, durability),
                  [&](auto&& error) { return FinalizeError{message(error)}; });
    return {};
}

// Leftover raw files are optional, so a missing one is no error, and a failed removal must not
// turn a finished job into a failed one.
void removeRawCaptures(const fs::path& dir) {
    for (const char* name : {"request_raw.txt", "response_raw.txt", "response_raw.json", "request_raw_raw.json"}) {
        std::error_code ignored;
        fs::remove(dir / name, ignored);
    }
}

// Removes both folders with everything in them. Errors are dropped because the manifest is already
// written by the time this runs.
void removeWorkFolders(const fs::path& dir) {
    for (const char* name : {"inputs", "outputs"}) {
        std::error_code ignored;
        fs::remove_all(dir / name, ignored);
    }
}

// Writes one capture unless the executor already wrote it. A value the JSON writer cannot
// represent (a non-finite number, say) is skipped, as no capture at all.
[[nodiscard]] std::expected<void, FinalizeError> writeCapture(const fs::path& file, const nlohmann::json& value) {
    // The link itself is examined, not its target, so even a dangling link counts as a capture
    // already present. If the status cannot be read, the file counts as absent and the write below
    // goes ahead.
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) {
        return {};
    }
    // A capture is always an object at its top level; a bare list, number or short text leaves no
    // file, and the manifest then records "?" as its digest.
    if (!value.is_object()) {
        return {};
    }
    const auto text = platform::writeJson(value, platform::JsonStyle{.pretty = true});
    if (!text) {
        return {};
    }
    TAMSEL_TRY_OR(platform::writeFileAtomically(file, *text, platform::Durability::none), finalizeError);
    return {};
}

// Hashes the file on disk rather than the value in memory, so the digest also fits a capture the
// executor wrote itself. It must run after the captures are written; a file that cannot be read
// gives "?".
nlohmann::json captureReference(const fs::path& dir, const char* name) {
    const auto hex = platform::sha256FileHex(dir / name);
    return nlohmann::json{{"file", name}, {"sha256", hex ? *hex : std::string("?")}};
}

}  // namespace

// Keeps the pack's order and stores paths relative to the job folder. The digests are those taken
// when the pack was built, so no input is hashed again here.
std::vector<InteractionManifest::Input> manifestInputs(const RuckPack& pack) {
    std::vector<InteractionManifest::Input> inputs;
    inputs.reserve(pack.inputs.size());
    for (const RuckPack::Input& input : pack.inputs) {
        inputs.push_back(InteractionManifest::Input{
            input.shapeId, input.tolmId, input.assetId, input.assetFilename, input.kind,
            "inputs/" + input.file.filename().string(), input.sha256, input.textHash,
            InteractionManifest::SpatialInfo::make(input.x, input.y, input.width, input.height, input.rotation)});
    }
    return inputs;
}

// Walks the value depth first and returns a trimmed copy, leaving the argument untouched. The
// character counts of moved texts add up on the way back, so the top call returns the total. The
// outputs folder must already exist for the blobs to be written.
ExtractedBlobs extractBlobs(const nlohmann::json& value, const fs::path& outputsDirectory, const std::string& prefix) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // A data URL moves out whatever its length, and it is counted even when short because its
        // characters belong in the total.
        const bool isDataUrl = text.starts_with("data:");
        // Characters never outnumber bytes, so only long texts need counting.
        const std::size_t characters =
            (isDataUrl || text.size() > kBlobThresholdCharacters) ? platform::graphemeCount(text) : 0;
        // The limit itself stays inline: a plain text of 65,536 characters is kept, one of 65,537
        // moves out.
        if (!isDataUrl && characters <= kBlobThresholdCharacters) {
            return {value, 0};
        }
        const std::string hex = platform::sha256Hex(text);
        const char* extension = text.starts_with("data:image") ? "png" : text.starts_with("data:video") ? "mp4" : "bin";
        // With prefix "req", a member "image" and a digest starting 3f2a9c1b, an image data URL
        // becomes "req_image_3f2a9c1b.png". List elements share a prefix, so the digest part tells
        // them apart, and equal texts there land in one file.
        const std::string name = fmt::format("{}_{}.{}", prefix, hex.substr(0, 8), extension);
        // A blob that cannot be written still leaves its reference and digest in the capture.
        (void)platform::writeFileAtomically(outputsDirectory / name, text, platform::Durability::none);
        return {nlohmann::json{{"blobFile", "outputs/" + name}, {"sha256", hex}}, characters};
    }
    if (value.is_array()) {
        ExtractedBlobs result{nlohmann::json::array(), 0};
        for (const auto& element : value) {
            auto extracted = extractBlobs(element, outputsDirectory, prefix);
            result.value.push_back(std::move(extracted.value));
            result.characters += extracted.characters;
        }
        return result;
    }
    if (value.is_object()) {
        ExtractedBlobs result{nlohmann::json::object(), 0};
        for (const auto& [key, member] : value.items()) {
            auto extracted = extractBlobs(member, outputsDirectory, prefix + "_" + key);
            result.value[key] = std::move(extracted.value);
            result.characters += extracted.characters;
        }
        return result;
    }
    // Numbers, booleans and null have nothing to move out.
    return {value, 0};
}

std::expected<void, FinalizeError> writeInitialManifest(const RuckPack& pack, const Ruck& ruck) {
    if (!ruck.interactionId) {
        return std::unexpected(FinalizeError{"Missing interaction ID"});
    }
    InteractionManifest manifest;
    manifest.interactionId = *ruck.interactionId;
    manifest.appVersion = appVersion("1.0");
    manifest.status = "running";
    manifest.httpStatus = 0;
    manifest.timestamp = std::chrono::system_clock::now();
    manifest.elapsedMs = 0;
    manifest.endpoint = "pending";
    manifest.method = "pending";
    manifest.provider = std::string(rawValue(ruck.provider));
    manifest.selectedShapeIDs = pack.shapeIDs;
    manifest.selectionGeometry = ruck.selectionGeometry;
    manifest.promptText = initialPromptText(pack);
    manifest.inputs = manifestInputs(pack);
    manifest.preprocessingSteps = manifestPreprocessingSteps(pack);
    manifest.userNotes = "";
    // The running job's manifest is replaced by the final one; a crash before that leaves a job
    // that never ended either way, so it costs no flush.
    if (auto written =
            writeManifestFile(manifest, pack.dir, ManifestMemberOrder::fieldOrder, platform::Durability::none);
        !written) {
        return written;
    }
    return {};
}

// An early return, before the manifest is written, leaves the "running" manifest in place and the
// raw captures and work folders undeleted.
std::expected<void, FinalizeError> finalize(const RuckPack& pack, const Ruck& ruck, std::string_view endpoint,
                                            std::string_view method, const std::optional<nlohmann::json>& request,
                                            const std::optional<nlohmann::json>& response, std::string_view status,
                                            std::int64_t httpStatus, const std::vector<OutputEntry>& outputs,
                                            std::int64_t elapsedMs, const std::optional<std::string>& error,
                                            bool keepWorkFolders) {
    if (!ruck.interactionId) {
        return std::unexpected(FinalizeError{"Missing interaction ID"});
    }
    const fs::path outputsDirectory = pack.dir / "outputs";
    std::error_code folderError;
    // Must come before `extractBlobs`, which writes its files here without creating the folder. A
    // folder that already exists is no error.
    fs::create_directories(outputsDirectory, folderError);
    if (folderError) {
        return std::unexpected(
            FinalizeError{platform::FileError{"create folder", outputsDirectory, folderError.value()}.message()});
    }
    // An absent request or response is treated as an empty object, so its capture is still
    // written, as an object without members.
    const auto cleanedRequest = extractBlobs(request.value_or(nlohmann::json::object()), outputsDirectory, "req");
    const auto cleanedResponse = extractBlobs(response.value_or(nlohmann::json::object()), outputsDirectory, "res");
    if (auto written = writeCapture(pack.dir / "request.json", cleanedRequest.value); !written) {
        return written;
    }
    if (auto written = writeCapture(pack.dir / "response.json", cleanedResponse.value); !written) {
        return written;
    }

    InteractionManifest manifest;
    manifest.interactionId = *ruck.interactionId;
    manifest.appVersion = appVersion("?");
    manifest.status = std::string(status);
    manifest.httpStatus = httpStatus;
    manifest.timestamp = std::chrono::system_clock::now();
    manifest.elapsedMs = elapsedMs;
    manifest.endpoint = std::string(endpoint);
    manifest.method = std::string(method);
    manifest.provider = std::string(rawValue(ruck.provider));
    // The request's model wins; the response is asked only when the request has no text member of
    // that name.
    manifest.model = textMember(request, "model");
    if (!manifest.model) {
        manifest.model = textMember(response, "model");
    }
    manifest.selectedShapeIDs = pack.shapeIDs;
    manifest.selectionGeometry = ruck.selectionGeometry;
    // Prompt and response texts come from the first output alone. Without outputs they are left
    // unset, and the prompt of the initial manifest is not carried over.
    if (!outputs.empty()) {
        manifest.promptText = outputs.front().promptText;
        manifest.responseText = outputs.front().responseText;
    }
    manifest.inputs = manifestInputs(pack);
    for (const OutputEntry& output : outputs) {
        manifest.outputs.push_back(
            InteractionManifest::Output{output.tolm.id, output.originRuckId, std::string(rawValue(output.tolm.kind)),
                                        "outputs/" + output.file.filename().string(), output.assetFilename,
                                        output.sha256, std::nullopt, output.extractedFrom});
    }
    manifest.preprocessingSteps = manifestPreprocessingSteps(pack);
    manifest.request = anyObject(captureReference(pack.dir, "request.json"));
    manifest.response = anyObject(captureReference(pack.dir, "response.json"));
    // Sums what was moved out of both values, in characters rather than bytes: 100,000 from the
    // request and 20,000 from the response give 120,000. Nothing moved gives 0.
    manifest.metrics =
        anyObject(nlohmann::json{{"origB64Bytes", cleanedRequest.characters + cleanedResponse.characters}});
    manifest.userNotes = "";
    manifest.error = error;

    // The one record of the job that must outlive a crash: flushed with the job folder's entries,
    // once, at the end (the outputs were flushed as they were written).
    if (auto written =
            writeManifestFile(manifest, pack.dir, ManifestMemberOrder::sortedKeys, platform::Durability::synced);
        !written) {
        // The placeholder has its own name ending in "_error.json", so it never overwrites the
        // job's manifest file. The caller still gets the manifest's failure, unless writing the
        // placeholder fails too, in which case that error is returned instead.
        const std::string id = ruck.interactionId->text();
        const nlohmann::json placeholder{{"packVersion", InteractionManifest::kPackVersion},
                                         {"interactionId", id},
                                         {"status", "manifest-encode-error"},
                                         {"error", written.error().message()},
                                         {"timestamp", platform::formatIso8601(std::chrono::system_clock::now())}};
        const auto text =
            TAMSEL_TRY_OR(platform::writeJson(placeholder, platform::JsonStyle{.pretty = true}), finalizeError);
        TAMSEL_TRY_OR(platform::writeFileAtomically(pack.dir / ("RuckManifest_" + id + "_error.json"), text),
                      finalizeError);
        return written;
    }

    // Deletion starts only once the final manifest is written, so a failure above leaves the raw
    // material to look into.
    removeRawCaptures(pack.dir);
    // Without the flag, the blob files under "outputs" go along with the inputs and outputs; the
    // captures and the manifest sit in the job folder itself and stay.
    if (!keepWorkFolders) {
        removeWorkFolders(pack.dir);
    }
    const platform::Logger logger(platform::Logger::defaultSubsystem(), "RuckFinalizer");
    // Only the exact status "success" gets the check mark. The result is success either way, since
    // it reports whether the folder was closed, not how the job went.
    logger.info(fmt::format("{} Ruck {} finished", status == "success" ? "✅" : "❌", pack.dir.filename().string()));
    return {};
}

}  // namespace RuckPackFinalizer

}  // namespace tamsel::records
