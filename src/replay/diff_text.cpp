#include "replay/diff_text.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "platform/json_index.hpp"
#include "platform/json_record.hpp"
#include "platform/try.hpp"
#include "replay/records_diff.hpp"

namespace tamsel::replay {

namespace {

using platform::JsonError;
using platform::JsonIndex;

constexpr platform::JsonStyle kLineStyle{.escapeSlashes = false};

// The slow road, which also words every failure: the whole text decoded, sanitized, encoded.
std::expected<EncodedRecordsDiff, JsonError> decodeAndEncode(std::string_view text,
                                                             const CanvasReplayDiffSanitizer* sanitizer) {
    const auto document = TAMSEL_TRY(platform::parseJson(text));
    auto diff = TAMSEL_TRY(TLDrawRecordsDiff::fromJson(platform::JsonValue(document)));
    if (sanitizer != nullptr) {
        sanitizer->sanitize(diff);
    }
    EncodedRecordsDiff encoded;
    for (const auto& [id, record] : diff.added) encoded.recordIds.push_back(id);
    for (const auto& [id, pair] : diff.updated) encoded.recordIds.push_back(id);
    for (const auto& [id, record] : diff.removed) encoded.recordIds.push_back(id);
    auto json = TAMSEL_TRY(platform::jsonValueOf(diff));
    // Wrapped once as the entry wraps it, so that a diff too deep for a log line fails here.
    const auto line = TAMSEL_TRY(platform::writeJson(nlohmann::ordered_json::array({std::move(json)}), kLineStyle));
    encoded.json = line.substr(1, line.size() - 2);
    return encoded;
}

// Walks a text that is known to be JSON (the index has read it) and finds where the diff's records
// stand in it. It declines, and the slow road takes over, at anything it does not expect: a diff
// that is not of the record diff's form, or a member name with escapes (which could spell
// "added").
class Walker {
public:
    explicit Walker(std::string_view text) : t_(text) {}

    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        int depth = 0;  // nesting inside the value: 1 for {"x":1}
    };
    std::map<std::string, Span, std::less<>> added;
    std::map<std::string, std::pair<Span, Span>, std::less<>> updated;
    std::map<std::string, Span, std::less<>> removed;

    bool diff() {
        ws();
        if (!at('{')) return false;
        ++p_;
        ws();
        if (at('}')) return true;
        while (true) {
            std::string_view name;
            if (!plainName(name)) return false;
            ws();
            ++p_;  // ':'
            ws();
            if (name == "added" || name == "removed") {
                auto& map = name == "added" ? added : removed;
                map.clear();  // of equal names the last counts
                if (!records(map)) return false;
            } else if (name == "updated") {
                updated.clear();
                if (!pairs()) return false;
            } else {
                skipValue();
            }
            ws();
            if (at('}')) return true;
            ++p_;  // ','
            ws();
        }
    }

    std::string_view text(const Span& span) const { return t_.substr(span.begin, span.end - span.begin); }
    std::size_t size() const { return t_.size(); }

private:
    bool at(char c) const { return p_ < t_.size() && t_[p_] == c; }
    void ws() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
    }

    // A member name without escapes; the walk stands after its closing quote.
    bool plainName(std::string_view& name) {
        if (!at('"')) return false;
        const std::size_t begin = ++p_;
        const std::size_t end = t_.find_first_of("\"\\", begin);
        if (end == std::string_view::npos || t_[end] != '"') return false;
        name = t_.substr(begin, end - begin);
        p_ = end + 1;
        return true;
    }

    void skipString() {
        ++p_;
        while (t_[p_] != '"') p_ += t_[p_] == '\\' ? 2 : 1;
        ++p_;
    }

    // Any value; its nesting.
    int skipValue() {
        if (at('"')) {
            skipString();
            return 0;
        }
        if (!at('{') && !at('[')) {
            while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != '}' && t_[p_] != ']' && t_[p_] != ' ' &&
                   t_[p_] != '\n' && t_[p_] != '\r' && t_[p_] != '\t') {
                ++p_;
            }
            return 0;
        }
        int depth = 0;
        int deepest = 0;
        do {
            const char c = t_[p_];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') {
                deepest = std::max(deepest, ++depth);
            } else if (c == '}' || c == ']') {
                --depth;
            }
            ++p_;
        } while (depth > 0);
        return deepest;
    }

    bool record(Span& span) {
        if (!at('{')) return false;
        span.begin = p_;
        span.depth = skipValue();
        span.end = p_;
        return true;
    }

    // An object of records by id, or null.
    template <class Read>
    bool members(Read&& read) {
        if (at('n')) {
            p_ += 4;
            return true;
        }
        if (!at('{')) return false;
        ++p_;
        ws();
        if (at('}')) {
            ++p_;
            return true;
        }
        while (true) {
            std::string_view id;
            if (!plainName(id)) return false;
            ws();
            ++p_;  // ':'
            ws();
            if (!read(id)) return false;
            ws();
            if (at('}')) {
                ++p_;
                return true;
            }
            ++p_;  // ','
            ws();
        }
    }

    bool records(std::map<std::string, Span, std::less<>>& map) {
        return members([&](std::string_view id) {
            Span span;
            if (!record(span)) return false;
            map.insert_or_assign(std::string(id), span);
            return true;
        });
    }

    // Pairs read their first two records; elements after them are passed over.
    bool pairs() {
        return members([&](std::string_view id) {
            if (!at('[')) return false;
            ++p_;
            ws();
            std::pair<Span, Span> pair;
            if (!record(pair.first)) return false;
            ws();
            if (!at(',')) return false;
            ++p_;
            ws();
            if (!record(pair.second)) return false;
            ws();
            while (at(',')) {
                ++p_;
                ws();
                skipValue();
                ws();
            }
            ++p_;  // ']'
            updated.insert_or_assign(std::string(id), pair);
            return true;
        });
    }

    std::string_view t_;
    std::size_t p_ = 0;
};

class Writer {
public:
    Writer(const Walker& walker, const CanvasReplayDiffSanitizer* sanitizer, bool mayHoldLineBreaks)
        : walker_(walker), sanitizer_(sanitizer), mayHoldLineBreaks_(mayHoldLineBreaks) {}

    // Fails only where a record cannot go into a log line.
    std::expected<EncodedRecordsDiff, JsonError> write() {
        out_.json.reserve(walker_.size());
        out_.json.append(R"({"added":{)");
        if (!map(walker_.added, 3)) return std::unexpected(*failure_);
        out_.json.append(R"(},"updated":{)");
        bool first = true;
        for (const auto& [id, pair] : walker_.updated) {
            if (!first) out_.json.push_back(',');
            first = false;
            out_.json.append("\"").append(id).append("\":[");
            if (!record(pair.first, id, 4)) return std::unexpected(*failure_);
            out_.json.push_back(',');
            if (!record(pair.second, id, 4)) return std::unexpected(*failure_);
            out_.json.push_back(']');
            out_.recordIds.push_back(id);
        }
        out_.json.append(R"(},"removed":{)");
        if (!map(walker_.removed, 3)) return std::unexpected(*failure_);
        out_.json.append("}}");
        return std::move(out_);
    }

private:
    bool map(const std::map<std::string, Walker::Span, std::less<>>& records, int levels) {
        bool first = true;
        for (const auto& [id, span] : records) {
            if (!first) out_.json.push_back(',');
            first = false;
            out_.json.append("\"").append(id).append("\":");
            if (!record(span, id, levels)) return false;
            out_.recordIds.push_back(id);
        }
        return true;
    }

    // `levels`: the containers around the record in a log line (the entry, its diff, the map, a pair).
    bool record(const Walker::Span& span, std::string_view id, int levels) {
        const std::string_view text = walker_.text(span);
        const bool keep = !(mayHoldLineBreaks_ && text.find_first_of("\r\n") != std::string_view::npos) &&
                          (sanitizer_ == nullptr || !sanitizer_->mayChange(text));
        if (keep) {
            if (levels + span.depth > platform::kMaximumJsonDepth) {
                failure_ = JsonError{.kind = JsonError::Kind::unwritable,
                                     .path = "diff",
                                     .expected = {},
                                     .detail = "a record is nested deeper than a log line may be"};
                return false;
            }
            out_.json.append(text);
            return true;
        }
        // Read again on its own (rare: inline media, loopback addresses, or line breaks between tokens).
        auto document = platform::parseJson(text);
        auto decoded =
            document ? TLDrawDiffRecord::fromJson(platform::JsonValue(*document)) : std::unexpected(document.error());
        if (!decoded) {
            failure_ = decoded.error();
            return false;
        }
        if (sanitizer_ != nullptr) sanitizer_->sanitize(*decoded, id);
        auto json = platform::jsonValueOf(*decoded);
        if (!json) {
            failure_ = json.error();
            return false;
        }
        // The record sits `levels` deep in the line.
        nlohmann::ordered_json wrapped = std::move(*json);
        for (int i = 0; i < levels; ++i) wrapped = nlohmann::ordered_json::array({std::move(wrapped)});
        auto line = platform::writeJson(wrapped, kLineStyle);
        if (!line) {
            failure_ = line.error();
            return false;
        }
        out_.json.append(std::string_view(*line).substr(levels, line->size() - 2 * levels));
        return true;
    }

    const Walker& walker_;
    const CanvasReplayDiffSanitizer* sanitizer_;
    bool mayHoldLineBreaks_;
    EncodedRecordsDiff out_;
    std::optional<JsonError> failure_;
};

}  // namespace

std::expected<EncodedRecordsDiff, JsonError> encodeRecordsDiff(std::string_view text,
                                                               const CanvasReplayDiffSanitizer* sanitizer) {
    // Read in full first: the walk below trusts the text to be JSON.
    if (!JsonIndex::build(text)) {
        return decodeAndEncode(text, sanitizer);
    }
    Walker walker(text);
    if (!walker.diff()) {
        return decodeAndEncode(text, sanitizer);
    }
    return Writer(walker, sanitizer, text.find_first_of("\r\n") != std::string_view::npos).write();
}

}  // namespace tamsel::replay
