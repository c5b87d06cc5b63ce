/*
 * Gives a media item its log text, finds the items it was made from, and reads typed values out of
 * its text attributes. The readers in metaRead fetch the text through metaValue and then parse it,
 * each with its own strictness. Text that does not parse ends like a missing key, so callers
 * cannot tell the two apart.
 */
#include "records/tolm.hpp"

#include "records/tolm_meta.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/ascii_text.hpp"
#include "platform/number_text.hpp"

namespace tamsel::records {

std::string Tolm::description() const {
    return "Tolm (" + std::string(rawValue(kind)) + " " + id.text() + ")";
}

std::vector<Tolm> Tolm::sourceTolms(const std::unordered_map<Uuid, Tolm>& tolmsByID,
                                    const std::unordered_map<Uuid, Ruck>& rucksByID) const {
    std::vector<Tolm> sources;
    if (!createdBy) {
        return sources;
    }
    // A job id that rucksByID does not hold gives the same empty list as an item without
    // createdBy.
    const auto ruck = rucksByID.find(*createdBy);
    if (ruck == rucksByID.end()) {
        return sources;
    }
    // The items are copied, and an id the job lists twice gives two copies.
    for (const Uuid& inputId : ruck->second.inputTolmIDs) {
        if (const auto input = tolmsByID.find(inputId); input != tolmsByID.end()) {
            sources.push_back(input->second);
        }
    }
    return sources;
}

std::optional<std::string> metaValue(const StringMap& meta, std::string_view key) {
    const auto found = meta.find(std::string(key));
    if (found == meta.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> metaValue(const Tolm& tolm, std::string_view key) {
    return metaValue(tolm.meta, key);
}

namespace metaRead {

// The transform numbers have always been read leniently: white space around them and one "+".
std::optional<double> transformNumber(const StringMap& meta, std::string_view key) {
    const auto text = metaValue(meta, key);
    if (!text) return std::nullopt;
    std::string_view view = *text;
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) view.remove_prefix(1);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back()))) view.remove_suffix(1);
    // std::from_chars takes no leading "+", so one is removed here, after the white space: " +1.5
    // " reads as 1.5, while "+ 5" and "++5" do not read.
    if (!view.empty() && view.front() == '+') view.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The number must use up the whole text, so "12px" gives nothing. from_chars also accepts
    // "inf" and "nan", hence the finite check.
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> positiveSize(const StringMap& meta, std::string_view key) {
    // The producers write no sign: a "+" is a value of another writer's making.
    const auto text = metaValue(meta, key);
    if (!text || text->starts_with('+')) return std::nullopt;
    const auto value = platform::parseDouble(*text);
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<std::int64_t> wholeNumber(const StringMap& meta, std::string_view key) {
    const auto text = metaValue(meta, key);
    return text ? platform::parseInt64(*text) : std::nullopt;
}

bool flag(const StringMap& meta, std::string_view key) {
    const auto text = metaValue(meta, key);
    return text && platform::asciiLowercased(*text) == "true";
}

}  // namespace metaRead

}  // namespace tamsel::records
