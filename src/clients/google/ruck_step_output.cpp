/*
 * Passes a finished item through unchanged and turns a downloaded video into a new item that
 * carries the whole file as a data URL, with its pixel size in the metadata taken from the clip
 * or, failing that, from the fallback ratio.
 */
#include "clients/google/ruck_step_output.hpp"

#include <string>

#include "platform/atomic_file.hpp"
#include "platform/data_url.hpp"
#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "records/tolm_meta.hpp"
#include "workspace/timeline_document.hpp"

namespace tamsel::clients {

using records::LLMError;
using records::Tolm;

std::expected<Tolm, LLMError> resolveTolm(const clients::RuckStepOutput& output,
                                          clients::GeminiVideoRatio fallbackRatio, platform::Clock& clock) {
    if (const auto* item = std::get_if<Tolm>(&output)) {
        return *item;
    }
    const auto& video = std::get<clients::TemporaryVideoFile>(output);
    auto bytes =
        TAMSEL_TRY_OR(platform::readFile(video.file), [&](auto&& error) { return LLMError::unknown(error.message()); });
    std::int64_t width = fallbackRatio == clients::GeminiVideoRatio::r9x16 ? 720 : 1280;
    std::int64_t height = fallbackRatio == clients::GeminiVideoRatio::r9x16 ? 1280 : 720;
    // Width and height replace the fallback only as a pair: a clip that reports one side alone
    // keeps both fallback values, so r9x16 still gives 720 by 1280 and never a mix.
    if (const auto probe = workspace::probeTimelineClip(video.file); probe && probe->width && probe->height) {
        width = *probe->width;
        height = *probe->height;
    }
    Tolm item;
    item.id = platform::Uuid::random();
    item.kind = Tolm::Kind::video;
    item.dataRef = platform::makeDataURL(video.mimeType, bytes);
    item.createdAt = clock.wallNow();
    item.meta = {{records::metaKey::kWidth, std::to_string(width)},
                 {records::metaKey::kHeight, std::to_string(height)}};
    return item;
}

}  // namespace tamsel::clients
