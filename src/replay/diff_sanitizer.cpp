#include "replay/diff_sanitizer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/asset_paths.hpp"

namespace tamsel::replay {

namespace {

enum class Verdict { keep, replace, drop };

bool isDataUrl(std::string_view text) {
    constexpr std::string_view prefix = "data:";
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
    // Every value sanitize changes holds a data URL, a loopback address or a path in the assets
    // folder. Escapes could spell any of them, so a text with \u or \/ escapes is looked at
    // closely, as is every text when the folder's own name needs escapes in JSON.
    if (recordText.find("\\u") != std::string_view::npos || recordText.find("\\/") != std::string_view::npos) {
        return true;
    }
    if (recordText.find("localhost") != std::string_view::npos ||
        recordText.find("127.0.0.1") != std::string_view::npos) {
        return true;
    }
    if (!assetsFolder_.empty() && (assetsFolder_.find_first_of("\"\\") != std::string::npos ||
                                   std::any_of(assetsFolder_.begin(), assetsFolder_.end(),
                                               [](char c) { return static_cast<unsigned char>(c) < 0x20; }) ||
                                   recordText.find(assetsFolder_) != std::string_view::npos)) {
        return true;
    }
    for (std::size_t colon = recordText.find(':'); colon != std::string_view::npos;
         colon = recordText.find(':', colon + 1)) {
        if (colon >= 4 && isDataUrl(recordText.substr(colon - 4))) {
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
    const auto verdict = [&](const std::string& text, std::string& replacement) {
        if (isDataUrl(text)) {
            return Verdict::drop;
        }
        if (const auto path = records::loopbackAssetPath(text)) {
            replacement = std::string(*path);
            return Verdict::replace;
        }
        std::string_view path = text;
        if (path.starts_with("file://")) {
            path.remove_prefix(7);
        }
        if (path.size() > assetsFolder_.size() && path.starts_with(assetsFolder_) &&
            path[assetsFolder_.size()] == '/') {
            replacement = "/assets/" + std::string(records::lastPathComponent(path));
            return Verdict::replace;
        }
        return Verdict::keep;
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
