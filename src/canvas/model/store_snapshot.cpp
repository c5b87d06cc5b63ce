/*
 * Turns a collection file's text into a typed Snapshot. decode() indexes the text and lets
 * readJson() follow the field tables; the entries for the sequences and the store call back into
 * the readers here, and each store record then goes through readItem(), which picks its type by
 * "typeName". A failure passes straight up through TAMSEL_TRY with the place where it arose, so
 * the first record that fails ends the read.
 */
#include "canvas/model/store_snapshot.hpp"

#include <type_traits>
#include <utility>

#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_index.hpp"
#include "platform/json_view.hpp"
#include "platform/try.hpp"

namespace tamsel::canvas {
namespace {

using platform::IndexNode;
using platform::IndexView;
using platform::JsonError;
using platform::JsonIndex;
using platform::JsonPlace;
using Fields = platform::BasicJsonFields<IndexView>;
using Item = Snapshot::StoreItem;
using Asset = Item::Asset;

template <class T>
using Read = std::expected<T, JsonError>;

JsonError wrongType(const IndexView& view, const char* expected) {
    return platform::json_detail::wrongType(view.path(), expected, view.node());
}

// One field table cannot describe an asset, because the type of `props` depends on the value of
// "type"; the common fields are read first and the props after them.
Read<Asset> readAsset(const IndexView& view) {
    Asset asset{};
    Fields fields(view);
    fields.required("id", asset.id)
        .required("typeName", asset.typeName)
        .required("type", asset.type)
        .required("meta", asset.meta, readWholeObject);
    // Without this stop, a `type` that could not be read would be empty and fall into the
    // unsupported branch below.
    if (fields.failed()) return fields.result(std::move(asset));
    // Only the three known kinds read their props; any other kind's may be missing or hold anything.
    const auto props = [&]<class Props>(std::type_identity<Props>) {
        fields.required("props", asset.props, [](const IndexView& value) -> Read<Asset::AssetProps> {
            auto read = TAMSEL_TRY(platform::readJson<Props>(value));
            return Asset::AssetProps(std::move(read));
        });
    };
    if (asset.type == "image") {
        props(std::type_identity<Asset::ImageProps>{});
    } else if (asset.type == "video") {
        props(std::type_identity<Asset::VideoProps>{});
    } else if (asset.type == "bookmark") {
        props(std::type_identity<Asset::BookmarkProps>{});
    } else {
        // "audio" ends here too: the asset keeps its type, and its props are not looked at.
        asset.props = Asset::NotSupported{asset.type};
    }
    return fields.result(std::move(asset));
}

template <class Record>
Read<Item> readAs(const IndexView& view) {
    auto record = TAMSEL_TRY(platform::readJson<Record>(view));
    return Item{std::move(record)};
}

// Even a record of an unknown kind has to be an object with a string "typeName"; without that the
// whole snapshot fails.
Read<Item> readItem(const IndexView& view) {
    auto object = TAMSEL_TRY(view.object());
    auto typeNameMember = TAMSEL_TRY(object.member("typeName"));
    auto typeName = TAMSEL_TRY(typeNameMember.string());
    // Exact, case-sensitive names: "Shape" is a kind of its own, and not one this model knows.
    if (typeName == "shape") return readAs<Shape>(view);
    if (typeName == "asset") {
        auto asset = TAMSEL_TRY(readAsset(view));
        return Item{std::move(asset)};
    }
    if (typeName == "pointer") return readAs<Item::Pointer>(view);
    if (typeName == "camera") return readAs<Item::Camera>(view);
    if (typeName == "page") return readAs<Item::PageItem>(view);
    if (typeName == "document") return readAs<Item::Document>(view);
    if (typeName == "instance") return readAs<Item::Instance>(view);
    if (typeName == "instance_page_state") return readAs<Item::InstancePageState>(view);
    return Item{Item::NotSupported{std::move(typeName)}};
}

}  // namespace

Read<nlohmann::json> readWholeObject(const IndexView& view) {
    if (!view.node().isObject()) return std::unexpected(wrongType(view, "object"));
    return view.node().json();
}

Read<std::map<std::string, std::int64_t>> readSchemaSequences(const IndexView& view) {
    if (!view.node().isObject()) return std::unexpected(wrongType(view, "object"));
    const std::string path = view.path();
    const JsonPlace place = JsonPlace::top(path);
    std::map<std::string, std::int64_t> sequences;
    for (const auto& [name, version] : view.node().indexValue().namedMembers()) {
        // One bad version, such as the string "2", fails the whole read, and the name in the place
        // tells which it was.
        auto read = TAMSEL_TRY(platform::readJson<std::int64_t>(IndexView(IndexNode(version), place.member(name))));
        sequences.emplace(name, read);
    }
    return sequences;
}

Read<std::map<std::string, Item>> readStoreItems(const IndexView& view) {
    if (!view.node().isObject()) return std::unexpected(wrongType(view, "object"));
    const std::string path = view.path();
    const JsonPlace place = JsonPlace::top(path);
    std::map<std::string, Item> store;
    for (auto& [id, record] : view.node().indexValue().namedMembers()) {
        // The place uses `id`, so this has to come before the next statement moves it away.
        auto item = TAMSEL_TRY(readItem(IndexView(IndexNode(record), place.member(id))));
        // namedMembers() comes ordered by name, so each id belongs at the end and the hint spares
        // a search. A wrong hint would cost time, not order.
        store.emplace_hint(store.end(), std::move(id), std::move(item));
    }
    return store;
}

std::expected<Snapshot, SnapshotFileError> Snapshot::decode(std::string_view text) {
    const auto index = JsonIndex::build(text);
    if (!index) {
        // The index says only that it refused the text; the parser words why.
        auto parsed = platform::parseJson(text);
        // If the parser accepts what the index refused, only the length is left as the reason.
        return std::unexpected(
            SnapshotFileError::failedToDecodeSnapshot(parsed ? "the text is too long" : parsed.error().message()));
    }
    auto snapshot =
        TAMSEL_TRY_OR(platform::readJson<Snapshot>(IndexView(IndexNode(index->root()), JsonPlace::top(""))),
                      [&](auto&& error) { return SnapshotFileError::failedToDecodeSnapshot(error.message()); });
    return snapshot;
}

// Records of the other kinds are passed over, so the three counts can add up to less than the size
// of the store: a page, a camera and two shapes give 1 page, 2 shapes and 0 assets for four
// records.
Snapshot::Counts Snapshot::counts() const {
    Counts counts;
    for (const auto& [id, item] : store) {
        if (std::holds_alternative<Shape>(item.value)) {
            ++counts.shapes;
        } else if (std::holds_alternative<Item::Asset>(item.value)) {
            // An asset of an unsupported type counts as well, since its record is an Asset
            // whatever its props hold.
            ++counts.assets;
        } else if (std::holds_alternative<Item::PageItem>(item.value)) {
            ++counts.pages;
        }
    }
    return counts;
}

}  // namespace tamsel::canvas
