// The provider adapters' answer decoders, as HTTP::decodeJSON runs them on a body from the
// network. Input: one byte that picks the decoder, then the body. Every body is decoded or
// refused with a message; decoded model lists turn into model descriptions without harm; a
// decoded operation status answers its five questions consistently, and a decoded image answer
// writes back as JSON that reads as the same answer. The Retry-After reader takes the body as the
// header's value. A Runway task status keeps an unknown status text as received and its progress
// within 0...1; a Runway prompt image writes back as JSON that reads as the same image.

#include <cmath>

#include "clients/openai_runway/runway_wire.hpp"
#include "fuzz_support.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/http.hpp"
#include "tolms/providers/gemini_api_provider.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/gemini_records.hpp"
#include "tolms/wire/openai_records.hpp"
#include "tolms/wire/runway_records.hpp"
#include "tolms/wire/vertex_records.hpp"
#include "tolms/wire/wavespeed_records.hpp"

using namespace tamsel;
using tolms::HTTP;

namespace {

template <class T>
std::optional<T> decode(std::string_view body) {
    auto decoded = HTTP::decodeJSON<T>(body);
    if (!decoded) {
        fuzz::check(!decoded.error().message().empty(), "a refusal without a description");
        return std::nullopt;
    }
    return std::move(*decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto body = fuzz::text(data + 1, size - 1);
    switch (data[0] % 12) {
        case 0:
            if (const auto list = decode<tolms::OpenAIModelsResponse>(body)) {
                for (const auto& model : list->data) (void)model.modelInfo();
            }
            break;
        case 1:
            if (const auto list = decode<tolms::GeminiModelsResponse>(body); list && list->models) {
                for (const auto& model : *list->models) (void)model.modelInfo();
            }
            break;
        case 2:
            (void)decode<tolms::RunwayOrganizationResponse>(body);
            break;
        case 3:
            if (const auto list = decode<tolms::VertexModelsResponse>(body); list && list->publisherModels) {
                for (const auto& model : *list->publisherModels) (void)model.modelInfo();
            }
            break;
        case 4:
            if (const auto list = decode<tolms::WavespeedModelsResponse>(body); list && list->data) {
                for (const auto& model : *list->data) (void)model.modelInfo();
            }
            break;
        case 5:
            (void)decode<tolms::WavespeedResponse<tolms::WavespeedBalanceData>>(body);
            break;
        case 6:
            if (const auto seconds = HTTP::parseRetryAfter(std::string(body))) {
                fuzz::check(std::isfinite(*seconds) && *seconds >= 0, "a Retry-After that is not a finite delay");
            }
            break;
        case 7:
            if (const auto status = decode<tolms::GeminiOperationStatus>(body)) {
                fuzz::check(!(status->isSuccess() && status->isFailure()), "a status both succeeded and failed");
                fuzz::check(status->isComplete() || (!status->isSuccess() && !status->isFailure()),
                            "an unfinished status that succeeded or failed");
                fuzz::check(status->isComplete() == (status->isSuccess() || status->isFailure()),
                            "a finished status that neither succeeded nor failed");
                if (status->response) {
                    (void)tolms::GeminiAPIProvider::videoResponses(*status->response);
                }
            }
            break;
        case 8:
            if (const auto answer = decode<tolms::GeminiImageGenerateResponse>(body)) {
                const auto written = HTTP::encodeJSON(*answer);
                fuzz::check(written.has_value(), "a decoded image answer that cannot be written");
                const auto reread = decode<tolms::GeminiImageGenerateResponse>(*written);
                fuzz::check(reread && *reread == *answer, "an image answer that does not read back as written");
            }
            break;
        case 9:
            (void)decode<tolms::GeminiUploadResponse>(body);
            break;
        case 10:
            if (const auto task = decode<tolms::RunwayTaskStatus>(body)) {
                const auto status = clients::RunwayStatus::fromWire(task->status);
                const bool unknown = status.value() == clients::RunwayStatus::Case::unknown;
                fuzz::check(unknown ? status.text() == task->status : status.text().empty(),
                            "a Runway status not kept as received, or a known one with text");
                if (const auto progress = task->progress()) {
                    fuzz::check(*progress >= 0 && *progress <= 1, "a Runway progress outside 0...1");
                }
            }
            break;
        case 11:
            if (const auto document = platform::parseJson(body)) {
                if (const auto image = clients::RunwayPromptImage::fromJson(platform::JsonValue(*document))) {
                    const auto text = platform::writeJson(platform::jsonValueOf(*image));
                    fuzz::check(text.has_value(), "a decoded prompt image that cannot be written");
                    const auto again = platform::parseJson(*text);
                    fuzz::check(again && clients::RunwayPromptImage::fromJson(platform::JsonValue(*again)) == *image,
                                "a prompt image that does not read back as written");
                }
            }
            break;
    }
    return 0;
}
