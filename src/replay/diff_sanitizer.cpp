#include "replay/diff_sanitizer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/percent_encoding.hpp"
#include "records/asset_paths.hpp"

namespace tamsel::replay {

namespace {

enum class Verdict { keep, replace, drop };

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool isDataUrl(std::string_view text) {
    return startsWithIgnoringCase(text, "data:");
}

// A URL parser drops the C0 controls and spaces around a URL, so they hide nothing.
std::string_view trimmedLikeAUrl(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The path a file URL names ("file:///p", "file://host/p", "file:/p"), percent-decoded; nothing
// when it does not decode.
std::optional<std::string> fileUrlPath(std::string_view url) {
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        rest = rest.substr(std::min(rest.find('/'), rest.size()));
    }
    return platform::percentDecode(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace

CanvasReplayDiffSanitizer::CanvasReplayDiffSanitizer(std::filesystem::path assetsFolder,
                                                     canvas::SaveAssetFunction saveAsset, platform::Logger logger)
    : sanitizer_(assetsFolder, std::move(saveAsset)), logger_(std::move(logger)) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(assetsFolder, ignored).lexically_normal();
    assetsFolder_ = absolute.string();
    while (assetsFolder_.size() > 1 && assetsFolder_.back() == '/') {
        assetsFolder_.pop_back();
    }
}

platform::Logger CanvasReplayDiffSanitizer::defaultLogger() {
    return platform::Logger(platform::Logger::defaultSubsystem(), "CanvasReplayDiffSanitizer");
}

bool CanvasReplayDiffSanitizer::mayChange(std::string_view recordText) const {
    // Every value sanitize changes is a data URL, a file URL, a URL on a loopback host or an
    // absolute path, each perhaps behind blanks. Escapes could spell any of them, so a text with
    // \u or \/ escapes is looked at closely.
    if (recordText.find("\\u") != std::string_view::npos || recordText.find("\\/") != std::string_view::npos ||
        recordText.find("://") != std::string_view::npos) {
        return true;
    }
    for (std::size_t colon = recordText.find(':'); colon != std::string_view::npos;
         colon = recordText.find(':', colon + 1)) {
        if (colon >= 4 && (isDataUrl(recordText.substr(colon - 4)) ||
                           startsWithIgnoringCase(recordText.substr(colon - 4), "file:"))) {
            return true;
        }
    }
    // A text that begins with "/", after spaces or escaped blanks.
    for (std::size_t quote = recordText.find('"'); quote != std::string_view::npos;
         quote = recordText.find('"', quote + 1)) {
        std::size_t at = quote + 1;
        while (at < recordText.size()) {
            if (recordText[at] == ' ') {
                ++at;
            } else if (recordText[at] == '\\' && at + 1 < recordText.size() &&
                       std::string_view("tnrbf").find(recordText[at + 1]) != std::string_view::npos) {
                at += 2;
            } else {
                break;
            }
        }
        if (at < recordText.size() && recordText[at] == '/') {
            return true;
        }
    }
    return false;
}

void CanvasReplayDiffSanitizer::sanitize(TLDrawRecordsDiff& diff) const {
    for (auto& [id, record] : diff.added) {
        sanitize(record, id);
    }
    for (auto& [id, pair] : diff.updated) {
        sanitize(pair.from, id);
        sanitize(pair.to, id);
    }
    for (auto& [id, record] : diff.removed) {
        sanitize(record, id);
    }
}

void CanvasReplayDiffSanitizer::sanitize(TLDrawDiffRecord& record, std::string_view recordId) const {
    // Asset sources first, so that inline media is kept as a workspace file where it can be.
    const auto typeName = record.fields.find("typeName");
    if (typeName != record.fields.end() && typeName->second.value() == "asset" && record.fields.contains("props")) {
        nlohmann::json whole = nlohmann::json::object();
        for (const auto& [key, field] : record.fields) {
            whole[key] = field.value();
        }
        if (sanitizer_.sanitize(whole, recordId)) {
            record.fields.insert_or_assign("props", records::AnyCodable(std::move(whole["props"])));
        }
    }

    std::size_t dropped = 0;
    const auto verdict = [&](const std::string& value, std::string& replacement) {
        const std::string_view text = trimmedLikeAUrl(value);
        if (isDataUrl(text)) {
            return Verdict::drop;
        }
        // The loopback server serves the workspace's assets as "/assets/<file>"; anything else
        // under that name leads out of the folder. (A file URL's host names no server.)
        const bool fileUrl = startsWithIgnoringCase(text, "file:");
        if (const auto served = fileUrl ? std::nullopt : records::loopbackUrlPath(text)) {
            // A run's key says nothing about the asset and must not outlive the run.
            const std::string_view path = records::withoutServedAssetKey(*served);
            if (!path.starts_with(records::kAssetsPath)) {
                return Verdict::keep;
            }
            const auto name = records::assetFileName(path);
            if (!name) {
                return Verdict::drop;
            }
            replacement = records::assetSource(*name);
            return Verdict::replace;
        }
        std::optional<std::string> path;
        if (fileUrl) {
            path = fileUrlPath(text);
        } else if (text.size() > 1 && text[0] == '/' && text[1] != '/') {
            // The canvas's own form of an asset source names no path of this machine.
            if (records::assetFileName(text)) {
                return Verdict::keep;
            }
            path = std::string(text);
        } else {
            return Verdict::keep;
        }
        // A path of this machine stays only as the asset it names in the workspace's folder.
        const std::string normal = path ? std::filesystem::path(*path).lexically_normal().string() : std::string();
        if (normal.size() > assetsFolder_.size() + 1 && normal.starts_with(assetsFolder_) &&
            normal[assetsFolder_.size()] == '/' && normal.back() != '/') {
            replacement = records::assetSource(std::filesystem::path(normal).filename().string());
            return Verdict::replace;
        }
        return Verdict::drop;
    };
    for (auto& [key, field] : record.fields) {
        // Most values hold nothing to change: look before copying.
        bool changes = false;
        std::vector<const nlohmann::json*> pending{&field.value()};
        std::string scratch;
        while (!pending.empty() && !changes) {
            const nlohmann::json* value = pending.back();
            pending.pop_back();
            if (value->is_string()) {
                changes = verdict(value->get_ref<const std::string&>(), scratch) != Verdict::keep;
            } else if (value->is_structured()) {
                for (const auto& child : *value) {
                    pending.push_back(&child);
                }
            }
        }
        if (!changes) {
            continue;
        }
        nlohmann::json copy = field.value();
        std::vector<nlohmann::json*> walk{&copy};
        while (!walk.empty()) {
            nlohmann::json* value = walk.back();
            walk.pop_back();
            if (value->is_string()) {
                std::string replacement;
                switch (verdict(value->get_ref<const std::string&>(), replacement)) {
                    case Verdict::keep:
                        break;
                    case Verdict::replace:
                        *value = std::move(replacement);
                        break;
                    case Verdict::drop:
                        *value = nullptr;
                        ++dropped;
                        break;
                }
            } else if (value->is_structured()) {
                for (auto& child : *value) {
                    walk.push_back(&child);
                }
            }
        }
        field = records::AnyCodable(std::move(copy));
    }
    if (dropped > 0) {
        logger_.notice("Dropped " + std::to_string(dropped) + " inline data URL(s) from record " +
                       std::string(recordId));
    }
}

}  // namespace tamsel::replay
