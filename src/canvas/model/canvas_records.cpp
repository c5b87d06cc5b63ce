#include "canvas/model/canvas_records.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "platform/json_index.hpp"

namespace tamsel::canvas {
namespace {

constexpr std::string_view kStoreOpening = R"({"store":{)";
constexpr std::string_view kSchemaOpening = R"(},"schema":)";

}  // namespace

CanvasRecords::CanvasRecords(CanvasRecords&&) noexcept = default;
CanvasRecords& CanvasRecords::operator=(CanvasRecords&&) noexcept = default;
CanvasRecords::~CanvasRecords() = default;

std::optional<CanvasRecords> CanvasRecords::fromText(std::string_view snapshotText) {
    auto index = platform::JsonIndex::build(snapshotText);
    if (!index || !snapshotText.starts_with(kStoreOpening)) return std::nullopt;
    const auto root = index->root();
    const auto store = root.find("store");
    const auto schema = root.find("schema");
    if (root.size() != 2 || !store || !store->isObject() || !schema || !schema->isObject()) return std::nullopt;

    // Where each member of "store" begins: at the quote before its name.
    struct Start {
        std::size_t at;
        std::string id;
    };
    std::vector<Start> starts;
    starts.reserve(store->size());
    store->forEachMember([&](platform::JsonIndex::Value name, platform::JsonIndex::Value) {
        starts.push_back({static_cast<std::size_t>(name.raw().data() - snapshotText.data()) - 1, name.string()});
    });
    // "schema" is the last member, so the store's members end where `},"schema":` begins.
    std::size_t schemaName = 0;
    root.forEachMember([&](platform::JsonIndex::Value name, platform::JsonIndex::Value) {
        schemaName = static_cast<std::size_t>(name.raw().data() - snapshotText.data()) - 1;
    });
    const std::size_t schemaText = schemaName - 2;
    if (schemaName < 2 || !snapshotText.substr(schemaText).starts_with(kSchemaOpening) ||
        !snapshotText.ends_with('}')) {
        return std::nullopt;
    }

    CanvasRecords records;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].at - 1 : schemaText;
        if (end <= starts[i].at) return std::nullopt;
        if (!records.append(std::move(starts[i].id),
                            std::string(snapshotText.substr(starts[i].at, end - starts[i].at)))) {
            return std::nullopt;
        }
    }
    const std::size_t schemaBegin = schemaText + kSchemaOpening.size();
    records.schema_ = std::string(snapshotText.substr(schemaBegin, snapshotText.size() - 1 - schemaBegin));
    // Only a text the records write back byte for byte is held: anything else (spaces, members in
    // another order, a name written twice) is read whole on every save instead.
    if (records.text() != snapshotText) return std::nullopt;
    return records;
}

bool CanvasRecords::append(std::string id, std::string text) {
    auto member = members_.insert(members_.end(), Member{std::move(id), std::move(text)});
    if (!byId_.emplace(member->id, member).second) {
        members_.erase(member);
        return false;
    }
    return true;
}

bool CanvasRecords::apply(const page::CanvasChanges& changes) {
    for (const std::string& id : changes.removed) {
        const auto found = byId_.find(id);
        if (found == byId_.end()) return false;
        const auto member = found->second;
        byId_.erase(found);
        members_.erase(member);
    }
    for (const page::ChangedRecord& record : changes.changed) {
        if (!record.added) {
            const auto found = byId_.find(record.id);
            if (found == byId_.end()) return false;
            found->second->text = record.text;
            continue;
        }
        auto place = members_.begin();
        if (record.after) {
            const auto before = byId_.find(*record.after);
            if (before == byId_.end()) return false;
            place = std::next(before->second);
        }
        auto member = members_.insert(place, Member{record.id, record.text});
        if (!byId_.emplace(member->id, member).second) {
            members_.erase(member);
            return false;
        }
    }
    schema_ = changes.schema;
    return changes.count >= 0 && static_cast<std::size_t>(changes.count) == members_.size();
}

std::string CanvasRecords::text() const {
    std::size_t length = kStoreOpening.size() + kSchemaOpening.size() + schema_.size() + 1 + members_.size();
    for (const Member& member : members_) length += member.text.size();
    std::string text;
    text.reserve(length);
    text += kStoreOpening;
    bool first = true;
    for (const Member& member : members_) {
        if (!first) text += ',';
        first = false;
        text += member.text;
    }
    text += kSchemaOpening;
    text += schema_;
    text += '}';
    return text;
}

}  // namespace tamsel::canvas
