/*
 * Copies chosen store members out of one JSON text and splices them into another without
 * re-serializing either. Collecting keeps the raw source of each wanted member, and adding back
 * works on byte offsets in the target text, so whatever is not replaced is carried over unchanged.
 * Both directions first index the text and need a "store" object in it; lacking that, collecting
 * gives an empty result and adding gives nothing.
 */
#include "canvas/model/omitted_records.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/json_index.hpp"

namespace tamsel::canvas {
namespace {

std::optional<platform::JsonIndex::Value> storeOf(const platform::JsonIndex& index) {
    auto store = index.root().find("store");
    if (!store || !store->isObject()) return std::nullopt;
    return store;
}

}  // namespace

OmittedRecords OmittedRecords::collect(std::string_view fileText, const std::vector<std::string>& ids) {
    OmittedRecords omitted;
    if (ids.empty()) return omitted;
    const auto index = platform::JsonIndex::build(fileText);
    if (!index) return omitted;
    const auto store = storeOf(*index);
    if (!store) return omitted;
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    store->forEachMember([&](const platform::JsonIndex::Value& name, const platform::JsonIndex::Value& value) {
        // The decoded name is what gets compared with the wanted ids, while the member is built
        // from the raw source, so escapes in the file's name survive as written.
        std::string id = name.string();
        if (!wanted.contains(id)) return;
        std::string member = std::string(name.source()) + ":" + std::string(value.source());
        // Of equal names the last counts, as for every reader of the file.
        auto same = std::ranges::find(omitted.records_, id, &Record::id);
        // Erasing before appending moves a repeated id to the place of its last occurrence, which
        // keeps the records in file order and each id single.
        if (same != omitted.records_.end()) omitted.records_.erase(same);
        omitted.records_.push_back({std::move(id), std::move(member)});
    });
    return omitted;
}

std::vector<std::string> OmittedRecords::ids() const {
    std::vector<std::string> ids;
    ids.reserve(records_.size());
    for (const auto& record : records_) ids.push_back(record.id);
    return ids;
}

std::optional<std::string> OmittedRecords::addTo(std::string_view documentText) const {
    const auto index = platform::JsonIndex::build(documentText);
    if (!index) return std::nullopt;
    const auto store = storeOf(*index);
    if (!store) return std::nullopt;
    const auto offsetOf = [&](std::string_view part) {
        return static_cast<std::size_t>(part.data() - documentText.data());
    };
    const std::string_view storeText = store->source();
    // Offset of the store's closing brace: a store "{}" starting at offset 10 gives 10 + 2 - 1 =
    // 11. The offsets hold only because the index's sources are views into documentText itself.
    const auto closing = offsetOf(storeText) + storeText.size() - 1;
    const platform::JsonIndex::MemberTable held(*store);
    std::unordered_map<std::string, const std::string*> inPlace;
    std::string added;
    bool first = store->size() == 0;
    for (const auto& record : records_) {
        if (held.find(record.id)) {
            inPlace.emplace(record.id, &record.member);
            continue;
        }
        // An empty store takes its first added member without a comma; a store with members needs
        // one before each.
        if (!first) added += ',';
        first = false;
        added += record.member;
    }
    std::string text;
    text.reserve(documentText.size() + added.size());
    std::size_t copied = 0;
    if (!inPlace.empty()) {
        store->forEachMember([&](const platform::JsonIndex::Value& name, const platform::JsonIndex::Value& value) {
            const auto member = inPlace.find(name.string());
            if (member == inPlace.end()) return;
            const auto begin = offsetOf(name.source());
            text.append(documentText.substr(copied, begin - copied)).append(*member->second);
            copied = offsetOf(value.source()) + value.source().size();
        });
    }
    // With nothing replaced, copied is still 0 and this takes the whole text up to the brace. A
    // store {"a":1} given the record "b":2 becomes {"a":1,"b":2}.
    text.append(documentText.substr(copied, closing - copied)).append(added).append(documentText.substr(closing));
    return text;
}

}  // namespace tamsel::canvas
