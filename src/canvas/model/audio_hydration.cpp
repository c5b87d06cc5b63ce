#include "canvas/model/audio_hydration.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <thread>

#include "platform/media_types.hpp"
#include "platform/unicode.hpp"
#include "records/asset_paths.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::canvas {

using records::fileInFolder;
namespace {

// The containers the page's player names by their own extension; every other video type
// (video/mpeg included) is stored as mp4.
std::string extensionForVideoType(std::string_view mimeType) {
    static constexpr std::string_view kOwnExtensions[] = {"mov", "webm", "m4v", "avi", "mkv"};
    const auto* type = platform::mediaTypeForMimeType(mimeType);
    if (type != nullptr && type->kind == platform::MediaKind::video &&
        std::ranges::find(kOwnExtensions, type->extensions.front()) != std::end(kOwnExtensions)) {
        return std::string(type->extensions.front());
    }
    return "mp4";
}

// "scheme:" at the start of a URL, as RFC 3986 spells it.
std::size_t schemeLength(std::string_view text) {
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !isAlpha(text.front())) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i + 1;
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// The file a source names: its last path component without query and fragment, percent escapes
// decoded (kept as they are when one is malformed), trimmed. A source without any "/" is a
// relative reference: the whole of it (after a scheme, if any) is the name.
std::optional<std::string> fileNameOfSource(std::string_view source) {
    std::string_view path = source.substr(0, source.find('?'));
    path = path.substr(0, path.find('#'));
    const std::size_t slash = path.rfind('/');
    const std::string_view last =
        slash == std::string_view::npos ? path.substr(schemeLength(path)) : path.substr(slash + 1);
    const std::string decoded = workspace::percentDecode(last).value_or(std::string(last));
    std::string name(platform::trimmedWhitespace(decoded));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

struct InterruptState {
    std::stop_token stop;
};

int interrupted(void* opaque) {
    return static_cast<InterruptState*>(opaque)->stop.stop_requested() ? 1 : 0;
}

bool hasAudioStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<bool> loadTracks(const std::filesystem::path& file, std::stop_token stop) {
    InterruptState state{std::move(stop)};
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        return std::nullopt;
    }
    context->interrupt_callback.callback = interrupted;
    context->interrupt_callback.opaque = &state;
    // On failure avformat_open_input frees the context.
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<bool> answer;
    if (hasAudioStream(context)) {
        answer = true;
    } else if ((context->ctx_flags & AVFMTCTX_NOHEADER) != 0 || context->nb_streams == 0) {
        // Formats without a header announce their streams only as packets arrive.
        if (avformat_find_stream_info(context, nullptr) >= 0) {
            answer = hasAudioStream(context);
        }
    } else {
        answer = false;
    }
    if (state.stop.stop_requested()) {
        answer.reset();
    }
    avformat_close_input(&context);
    return answer;
}

AudioHydrationService::AudioHydrationService(std::filesystem::path assetsDirectory, platform::Clock& clock,
                                             TrackLoader loader)
    : assetsDirectory_(std::move(assetsDirectory)), clock_(clock), loader_(std::move(loader)) {}

std::optional<std::string> AudioHydrationService::fileName(const AudioHydrationAsset& asset) {
    if (asset.src && !asset.src->empty() && !asset.src->starts_with("data:")) {
        if (auto name = fileNameOfSource(*asset.src)) {
            return name;
        }
    }
    std::string name = asset.assetId;
    std::replace(name.begin(), name.end(), ':', '_');
    return name + "." + extensionForVideoType(asset.mimeType);
}

std::vector<AudioHydrationResult> AudioHydrationService::hydrate(const std::vector<AudioHydrationAsset>& assets,
                                                                 std::stop_token stop) {
    std::vector<AudioHydrationResult> results;
    for (const AudioHydrationAsset& asset : assets) {
        if (stop.stop_requested()) {
            break;
        }
        if (!platform::lowercased(asset.mimeType).starts_with("video/")) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            if (asset.kivoHasAudio) {
                resolvedAssetIds_.insert(asset.assetId);
                continue;
            }
            if (resolvedAssetIds_.contains(asset.assetId) || pendingAssetIds_.contains(asset.assetId)) {
                continue;
            }
        }
        // Names come from the page's documents: only a plain name inside the assets folder is used.
        const std::optional<std::string> name = fileName(asset);
        const auto file = name ? fileInFolder(assetsDirectory_, *name) : std::nullopt;
        std::error_code ignored;
        if (!file || !std::filesystem::is_regular_file(*file, ignored)) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // Another call may have started on it since the check above.
            if (resolvedAssetIds_.contains(asset.assetId) || !pendingAssetIds_.insert(asset.assetId).second) {
                continue;
            }
        }
        const std::optional<bool> answer = probe(*file, stop);
        std::lock_guard lock(mutex_);
        pendingAssetIds_.erase(asset.assetId);
        if (answer) {
            resolvedAssetIds_.insert(asset.assetId);
            results.push_back({asset.assetId, *answer});
        }
    }
    return results;
}

// The track loader races the time limit; whichever ends first decides, and the loser is stopped.
std::optional<bool> AudioHydrationService::probe(const std::filesystem::path& file, std::stop_token stop) {
    std::stop_source finished;
    std::optional<bool> answer;
    std::mutex answerMutex;
    std::jthread worker([&](std::stop_token cancelled) {
        std::optional<bool> loaded = loader_(file, cancelled);
        {
            std::lock_guard lock(answerMutex);
            answer = loaded;
        }
        finished.request_stop();
    });
    const platform::WaitResult waited = clock_.waitFor(kProbeLimit, finished.get_token(), stop);
    if (waited != platform::WaitResult::satisfied) {
        worker.request_stop();
        return std::nullopt;
    }
    std::lock_guard lock(answerMutex);
    return answer;
}

}  // namespace tamsel::canvas
