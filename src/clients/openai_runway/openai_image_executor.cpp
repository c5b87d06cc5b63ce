/*
 * Runs one image job from start to finish: it builds the prompt, chooses between a JSON generation
 * and a multipart edit, sends the request, and turns the first returned image into a file and an
 * item. The two request forms part only while the request is built; afterwards both share one path
 * for capture, sending, decoding and saving. Progress is reported through the services along the
 * way. Once the request record exists, failures go through one local function that records them
 * together with that record and the endpoint, so earlier failures leave without such a capture.
 */
#include "clients/openai_runway/openai_image_executor.hpp"

#include <chrono>

#include "jobs/image_parts.hpp"
#include "jobs/provider_request_helpers.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/http.hpp"
#include "tolms/wire/openai_records.hpp"

namespace tamsel::clients {

namespace fs = std::filesystem;

// The size is read from the settings here and captured by value, so the returned function holds no
// reference to them. Settings changed afterwards do not alter the size of a job already made.
std::function<OpenAIGPTImage1Size()> pickedOutputSize(const MediaDimensionSettings& settings) {
    return [size = settings.openAISize()] { return size; };
}

using records::GenerationEvent;
using records::LLMError;
using records::Tolm;

namespace {

constexpr std::string_view kGenerationsEndpoint = "images/generations";
constexpr std::string_view kEditsEndpoint = "images/edits";
constexpr std::string_view kDefaultPrompt = "Generate an image based on these references.";
constexpr std::string_view kQuality = "medium";
constexpr std::string_view kInputFidelity = "low";

// An item without base64 text still adds an empty object, so positions match the reply: two items
// of which only the second has an image give [{}, {"b64_json": ...}].
nlohmann::json responseDictionary(const tolms::OpenAIImageResponse& response) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : response.data) {
        nlohmann::json entry = nlohmann::json::object();
        if (item.b64Json) entry["b64_json"] = std::string(item.b64Json->text());
        items.push_back(std::move(entry));
    }
    return nlohmann::json{{"data", std::move(items)}};
}

}  // namespace

std::string OpenAIImageRuckExecutor::outputFileName(const platform::Uuid& ruckID) {
    return records::RuckPack::outputFileName("out_openai_", ruckID, records::RuckPack::fileExtension("image/png"));
}

std::expected<std::vector<records::RuckResult>, OpenAIImageRuckExecutor::Failure> OpenAIImageRuckExecutor::execute(
    const records::RuckPack& pack, const records::Ruck& ruck, const OpenAIImageJobServices& services,
    std::stop_token stop) const {
    const auto interactor = TAMSEL_TRY(startOpenAIJob(pack, ruck, services));
    const OpenAIGPTImage1Size size = services.outputSize();
    // A size without fixed pixels is reported as 0 by 0, and the job goes on.
    const auto pixels = pixelSize(size).value_or(std::pair{0, 0});
    services.report(GenerationEvent::PreparingGeneration{double(pixels.first), double(pixels.second)});

    const std::vector<Tolm> items = records::RuckPack::inputTolms(pack.inputs);
    const auto composition = records::makeImageCompositionRequest(items);
    if (!composition) {
        return std::unexpected(LLMError::promptPreparationFailed("No valid prompt for image ruck"));
    }
    std::string prompt(kDefaultPrompt);
    // A prompt that is missing or only whitespace leaves the default in place. The trimming serves
    // this test alone: a prompt of "  cat " is sent with its spaces.
    if (const auto found = composition->parameters.find("prompt");
        found != composition->parameters.end() && !platform::trimmedWhitespace(found->second).empty()) {
        prompt = found->second;
    }
    services.report(GenerationEvent::StartingGeneration{});

    // This one flag decides the endpoint, the body format, the length check and the wording of a
    // later decoding error, so they have to change together.
    const bool editing = !composition->referenceURLs.empty();
    const std::string endpoint(editing ? kEditsEndpoint : kGenerationsEndpoint);
    const std::string sizeText(platform::rawValue(size));
    OpenAIProxyHeaders metering{{OpenAIProxyHeader::outputImageSize, sizeText},
                                {OpenAIProxyHeader::outputImageQuality, std::string(kQuality)}};

    nlohmann::ordered_json record;
    // Starts out as an error because the request is not built yet; both branches below assign the
    // real outcome, which is checked once after them.
    accounts::ServiceRequest built = std::unexpected(accounts::ServiceError::invalidUrl());
    if (!editing) {
        // The length counts characters as a reader sees them, not bytes, so an accented letter of
        // two bytes counts as one. Exactly 4000 passes and 4001 is refused, before anything is
        // captured or sent.
        const std::size_t length = platform::graphemeCount(prompt);
        if (length > kPromptLimit) {
            return std::unexpected(OpenAIValidationError(OpenAIValidationError::PromptTextTooLong{
                static_cast<std::int64_t>(length), static_cast<std::int64_t>(kPromptLimit)}));
        }
        const OpenAIGPTImage1Request body = makeGPTImage1Request(prompt, size);
        record = platform::jsonValueOf(body);
        built = accounts::waitingForResult(interactor.makeJSONRequest(endpoint, body, modelName, metering));
    } else {
        const std::vector<records::ImagePart> parts =
            services.imageParts ? services.imageParts(items) : jobs::imageParts(items, false, pack.inputs);
        record = nlohmann::ordered_json{{"model", modelName},
                                        {"prompt", prompt},
                                        {"size", sizeText},
                                        {"quality", kQuality},
                                        {"input_fidelity", kInputFidelity},
                                        {"image_count", parts.size()}};
        // Has to be added before the request is built below, since the metering headers are passed
        // along in that call.
        metering[OpenAIProxyHeader::inputImageFidelity] = std::string(kInputFidelity);
        std::vector<tolms::HTTP::MultipartPart> fields;
        fields.push_back(tolms::HTTP::MultipartPart::field("model", modelName));
        fields.push_back(tolms::HTTP::MultipartPart::field("prompt", prompt));
        // The form shares each image's bytes with its part, and so with the job's pack.
        for (const records::ImagePart& part : parts) {
            // The field name repeats for each image, and the parts keep the order of the vector.
            fields.push_back(
                tolms::HTTP::MultipartPart::sharedFile("image[]", part.filename, part.mimeType, part.data.shared()));
        }
        fields.push_back(tolms::HTTP::MultipartPart::field("size", sizeText));
        fields.push_back(tolms::HTTP::MultipartPart::field("quality", kQuality));
        fields.push_back(tolms::HTTP::MultipartPart::field("input_fidelity", kInputFidelity));
        // The random identifier gives each form its own boundary, which must not occur inside the
        // image bytes.
        built = accounts::waitingForResult(interactor.makeMultipartRequest(
            endpoint, fields, "----kivoden-" + platform::Uuid::random().text(), modelName, metering));
    }
    // Absent when the record is no JSON (a prompt that is not valid UTF-8).
    const auto requestRecord = jobs::jsonDictionary(record);
    const std::optional<nlohmann::json> requestDictionary =
        requestRecord ? std::optional(*requestRecord) : std::nullopt;

    // Every failure from here on is recorded with what the provider really answered.
    const auto fail = [&](const OpenAIJobError& error) -> Failure {
        // Reads the request record by reference, so it must not be called once the record has been
        // moved into the result at the end.
        return captureOpenAIJobFailure(error, pack, requestDictionary, endpoint);
    };
    if (!built) {
        return std::unexpected(fail(LLMError::unknown("Failed to create valid OpenAI request")));
    }

    jobs::saveRequestCapture(*built, record, pack);

    auto reply = TAMSEL_TRY_OR(interactor.send<tolms::OpenAIImageResponse>(*built, std::move(stop)),
                               [&](auto&& error) { return fail(widen(error)); });
    services.report(GenerationEvent::ProcessingGenerationResult{});
    // Only the first image is used; further ones would show up in the recorded response alone.
    if (reply.data.empty() || !reply.data.front().b64Json) {
        return std::unexpected(fail(LLMError::unexpectedResponse("OpenAI did not return image data")));
    }
    // A view, not a copy: it is read again when the data URL is built, so the reply must stay
    // unchanged until then.
    const std::string_view encoded = reply.data.front().b64Json->text();
    const auto bytes = platform::base64Decode(encoded);
    if (!bytes) {
        return std::unexpected(fail(LLMError::unexpectedResponse(editing ? "OpenAI did not return image data"
                                                                         : "Invalid base64 data from OpenAI")));
    }
    const auto saveFailure = [&](const platform::FileError& error) {
        return fail(LLMError::fileSaveFailed(error.message()));
    };
    const auto outputs = TAMSEL_TRY_OR(pack.createOutputsDirectory(), saveFailure);
    const fs::path file = outputs / outputFileName(ruck.id);
    TAMSEL_TRY_OR(
        platform::writeFileAtomically(file, std::span<const std::byte>(*bytes), records::RuckPack::kOutputDurability),
        saveFailure);

    Tolm output;
    output.id = platform::Uuid::random();
    output.kind = Tolm::Kind::image;
    // Reuses the text as it arrived instead of encoding the decoded bytes again. The item thus
    // carries the full image itself, beside the file on disk.
    output.dataRef = "data:image/png;base64," + std::string(encoded);
    output.createdBy = ruck.id;
    output.createdAt = std::chrono::system_clock::now();
    output.meta[records::metaKey::kFilename] = file.filename().string();

    // A result needs its request record, so a record that did not convert ends the job here, with
    // the PNG already written. The dictionary is empty only when the conversion holds an error,
    // which makes reading that error valid.
    if (!requestDictionary) {
        return std::unexpected(fail(LLMError::unknown(requestRecord.error().description)));
    }

    records::RuckResult result;
    result.tolm = std::move(output);
    result.file = file;
    result.endpoint = endpoint;
    result.method = "POST";
    result.request = std::move(*requestDictionary);
    result.response = responseDictionary(reply);
    result.extractedFrom = "data[0].b64_json";
    result.promptText = prompt;
    return std::vector<records::RuckResult>{std::move(result)};
}

}  // namespace tamsel::clients
