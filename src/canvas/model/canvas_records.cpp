#include "canvas/model/canvas_records.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/model/snapshot_processor.hpp"
#include "platform/json_index.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {
namespace {

constexpr std::string_view kStoreOpening = R"({"store":{)";
constexpr std::string_view kSchemaOpening = R"(},"schema":)";

// What the save reads in the text as written: inline media it logs, addresses of the loopback
// asset server it makes relative. Neither can reach across a comma or a brace, so a text without
// them in any of its pieces has none.
bool isRewritableText(std::string_view text) {
    return text.find("data:") != std::string_view::npos ||
           text.find(workspace::LocalAssetServer::kHost) != std::string_view::npos;
}

bool isRewritableMember(std::string_view memberText, const platform::JsonIndex::Value& record) {
    return isRewritableText(memberText) || CanvasSnapshotProcessor::mayChange(record);
}

// The record of a member text ("id":{...}) as an index over `object`, which it fills.
std::optional<platform::JsonIndex::Value> memberRecord(std::string_view memberText, std::string& object,
                                                       std::optional<platform::JsonIndex>& index) {
    object.assign("{").append(memberText).append("}");
    index = platform::JsonIndex::build(object);
    if (!index) return std::nullopt;
    std::optional<platform::JsonIndex::Value> record;
    index->root().forEachMember([&](platform::JsonIndex::Value, platform::JsonIndex::Value value) { record = value; });
    return record;
}

// A member as the save writes it. The page holds media by their addresses on the loopback asset
// server, which the file holds relative: made so once, when the member comes, a save of records
// that changed little need not go over the whole text for them.
struct FileForm {
    std::string text;  // empty when the file holds the member as the page does
    bool rewritable = false;
};

FileForm fileFormOf(std::string_view memberText, const platform::JsonIndex::Value& record,
                    const std::optional<records::ServedAssetAddresses>& own) {
    if (own && memberText.find(own->base()) != std::string_view::npos) {
        std::string relative = workspace::LocalAssetServer::makeAssetURLsRelative(memberText, *own);
        if (relative != memberText) {
            std::string object;
            std::optional<platform::JsonIndex> index;
            const auto written = memberRecord(relative, object, index);
            const bool rewritable = !written || isRewritableMember(relative, *written);
            return {std::move(relative), rewritable};
        }
    }
    return {{}, isRewritableMember(memberText, record)};
}

// How the save writes `memberText`, or nothing when it is no member named `id` as the store of a
// snapshot would hold it (checked in such a store, for the same depth).
std::optional<FileForm> checkedMember(std::string_view id, std::string_view memberText,
                                      const std::optional<records::ServedAssetAddresses>& own) {
    std::string store;
    store.reserve(kStoreOpening.size() + memberText.size() + 2);
    store.append(kStoreOpening).append(memberText).append("}}");
    const auto index = platform::JsonIndex::build(store);
    if (!index) return std::nullopt;
    const auto members = index->root().find("store");
    if (!members || members->size() != 1) return std::nullopt;
    std::optional<FileForm> form;
    members->forEachMember([&](platform::JsonIndex::Value name, platform::JsonIndex::Value record) {
        if (name.equals(id)) form = fileFormOf(memberText, record, own);
    });
    return form;
}

// The letters of the ids the editor makes ("shape:" and a nanoid), the only ids the check for
// other records naming a shape looks for.
bool isIdLetter(char letter) {
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9') ||
           letter == '_' || letter == '-' || letter == ':';
}

bool isPlainId(std::string_view id) {
    return std::ranges::all_of(id, isIdLetter);
}

// Whether an escape in `text` could spell a letter of an id, so that a plain search would miss a
// record naming it.
bool mayHideAnId(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
        const std::string_view digits = text.substr(at + 2, 4);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (error != std::errc() || end != digits.data() + digits.size()) continue;
        if (value == '"' || (value < 0x80 && isIdLetter(static_cast<char>(value)))) return true;
    }
    return false;
}

}  // namespace

CanvasRecords::CanvasRecords(CanvasRecords&&) noexcept = default;
CanvasRecords& CanvasRecords::operator=(CanvasRecords&&) noexcept = default;
CanvasRecords::~CanvasRecords() = default;

std::optional<CanvasRecords> CanvasRecords::fromText(std::string_view snapshotText,
                                                     std::optional<records::ServedAssetAddresses> ownAssets) {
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
        FileForm form;
    };
    std::vector<Start> starts;
    starts.reserve(store->size());
    store->forEachMember([&](platform::JsonIndex::Value name, platform::JsonIndex::Value record) {
        const auto at = static_cast<std::size_t>(name.raw().data() - snapshotText.data()) - 1;
        const auto end =
            static_cast<std::size_t>(record.source().data() - snapshotText.data()) + record.source().size();
        starts.push_back({at, name.string(), fileFormOf(snapshotText.substr(at, end - at), record, ownAssets)});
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
    records.ownAssets_ = std::move(ownAssets);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].at - 1 : schemaText;
        if (end <= starts[i].at) return std::nullopt;
        if (!records.append(std::move(starts[i].id), std::string(snapshotText.substr(starts[i].at, end - starts[i].at)),
                            std::move(starts[i].form.text), starts[i].form.rewritable)) {
            return std::nullopt;
        }
    }
    const std::size_t schemaBegin = schemaText + kSchemaOpening.size();
    records.schema_ = std::string(snapshotText.substr(schemaBegin, snapshotText.size() - 1 - schemaBegin));
    records.schemaRewritable_ = isRewritableText(records.schema_);
    // Only a text the records write back byte for byte is held: anything else (spaces, members in
    // another order, a name written twice) is read whole on every save instead.
    if (records.text() != snapshotText) return std::nullopt;
    return records;
}

bool CanvasRecords::append(std::string id, std::string text, std::string fileText, bool rewritable) {
    auto member =
        members_.insert(members_.end(), Member{std::move(id), std::move(text), std::move(fileText), rewritable});
    if (!byId_.emplace(member->id, member).second) {
        members_.erase(member);
        return false;
    }
    if (member->rewritable) ++rewritable_;
    return true;
}

void CanvasRecords::erase(std::list<Member>::iterator member) {
    if (member->rewritable) --rewritable_;
    byId_.erase(member->id);
    members_.erase(member);
}

bool CanvasRecords::apply(const page::CanvasChanges& changes) {
    for (const std::string& id : changes.removed) {
        const auto found = byId_.find(id);
        if (found == byId_.end()) return false;
        erase(found->second);
    }
    for (const page::ChangedRecord& record : changes.changed) {
        auto form = checkedMember(record.id, record.text, ownAssets_);
        if (!form) return false;
        if (!record.added) {
            const auto found = byId_.find(record.id);
            if (found == byId_.end()) return false;
            Member& member = *found->second;
            if (member.rewritable) --rewritable_;
            member.text = record.text;
            member.fileText = std::move(form->text);
            member.rewritable = form->rewritable;
            if (member.rewritable) ++rewritable_;
            continue;
        }
        auto place = members_.begin();
        if (record.after) {
            const auto before = byId_.find(*record.after);
            if (before == byId_.end()) return false;
            place = std::next(before->second);
        }
        auto member = members_.insert(place, Member{record.id, record.text, std::move(form->text), form->rewritable});
        if (!byId_.emplace(member->id, member).second) {
            members_.erase(member);
            return false;
        }
        if (member->rewritable) ++rewritable_;
    }
    // As the snapshot holds it, for the same depth.
    if (!platform::JsonIndex::build(R"({"schema":)" + changes.schema + "}")) return false;
    schema_ = changes.schema;
    schemaRewritable_ = isRewritableText(schema_);
    return changes.count >= 0 && static_cast<std::size_t>(changes.count) == members_.size();
}

std::vector<std::string> CanvasRecords::takeOutLoneShapes(
    std::string_view type, const std::function<bool(const platform::JsonIndex::Value& record)>& chosen) {
    const std::string typeMember = R"("type":")" + std::string(type) + '"';
    std::unordered_map<std::string_view, bool> candidates;  // whether another record names it
    std::string object;
    std::optional<platform::JsonIndex> index;
    for (const Member& member : members_) {
        if (!member.id.starts_with("shape:") || !isPlainId(member.id) ||
            member.text.find(typeMember) == std::string::npos) {
            continue;
        }
        const auto record = memberRecord(member.text, object, index);
        if (!record) continue;
        const auto typeName = record->find("typeName");
        const auto shapeType = record->find("type");
        const auto parent = record->find("parentId");
        if (!typeName || !typeName->isString() || !typeName->equals("shape") || !shapeType || !shapeType->isString() ||
            !shapeType->equals(type) || !parent || !parent->isString() || !parent->string().starts_with("page:") ||
            !chosen(*record)) {
            continue;
        }
        candidates.emplace(member.id, false);
    }
    if (candidates.empty()) return {};
    for (const Member& member : members_) {
        if (mayHideAnId(member.text)) return {};
        const std::string_view text = member.text;
        for (std::size_t at = text.find("\"shape:"); at != std::string_view::npos; at = text.find("\"shape:", at + 1)) {
            std::size_t end = at + 1;
            while (end < text.size() && isIdLetter(text[end])) ++end;
            if (end == text.size() || text[end] != '"') continue;
            const std::string_view named = text.substr(at + 1, end - at - 1);
            if (named == member.id) continue;
            if (const auto found = candidates.find(named); found != candidates.end()) found->second = true;
        }
    }
    std::vector<std::string> takenOut;
    for (auto member = members_.begin(); member != members_.end();) {
        const auto candidate = candidates.find(member->id);
        if (candidate == candidates.end() || candidate->second) {
            ++member;
            continue;
        }
        candidates.erase(candidate);
        takenOut.push_back(member->id);
        erase(member++);
    }
    return takenOut;
}

std::string CanvasRecords::joined(bool asWritten) const {
    const auto textOf = [asWritten](const Member& member) -> const std::string& {
        return asWritten && !member.fileText.empty() ? member.fileText : member.text;
    };
    std::size_t length = kStoreOpening.size() + kSchemaOpening.size() + schema_.size() + 1 + members_.size();
    for (const Member& member : members_) length += textOf(member).size();
    std::string text;
    text.reserve(length);
    text += kStoreOpening;
    bool first = true;
    for (const Member& member : members_) {
        if (!first) text += ',';
        first = false;
        text += textOf(member);
    }
    text += kSchemaOpening;
    text += schema_;
    text += '}';
    return text;
}

}  // namespace tamsel::canvas
