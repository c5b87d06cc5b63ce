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

// An integral number within 64 bits, by the rules of every other integer the JSON readers take.
Read<std::int64_t> readInteger(const IndexView& view) {
    if (!view.node().isNumber()) return std::unexpected(wrongType(view, "integer"));
    const nlohmann::json number = view.node().json();
    return platform::JsonValue(number, view.path()).int64();
}

// A JSON object kept whole ("meta", a shape's "props").
Read<nlohmann::json> readObject(const IndexView& view) {
    if (!view.node().isObject()) return std::unexpected(wrongType(view, "object"));
    return view.node().json();
}

Read<Item::Bounds> readBounds(const IndexView& view) {
    Item::Bounds bounds{};
    Fields fields(view);
    fields.required("x", bounds.x, readInteger)
        .required("y", bounds.y, readInteger)
        .required("w", bounds.w, readInteger)
        .required("h", bounds.h, readInteger);
    return fields.result(bounds);
}

Read<Shape> readShape(const IndexView& view) {
    Shape shape;
    Fields fields(view);
    fields.required("id", shape.id)
        .required("typeName", shape.typeName)
        .required("type", shape.type)
        .optional("parentId", shape.parentId)
        .required("x", shape.x)
        .required("y", shape.y)
        .required("rotation", shape.rotation)
        .required("index", shape.index)
        .required("opacity", shape.opacity)
        .required("isLocked", shape.isLocked)
        .required("meta", shape.meta, readObject)
        .required("props", shape.props, readObject);
    return fields.result(std::move(shape));
}

template <class Props>
Read<Asset::AssetProps> readMediaProps(const IndexView& view) {
    Props props{};
    Fields fields(view);
    fields.optional("src", props.src)
        .required("w", props.w)
        .required("h", props.h)
        .required("name", props.name)
        .required("isAnimated", props.isAnimated)
        .optional("mimeType", props.mimeType)
        .optional("fileSize", props.fileSize, readInteger);
    return fields.result(Asset::AssetProps(std::move(props)));
}

Read<Asset::AssetProps> readBookmarkProps(const IndexView& view) {
    Asset::BookmarkProps props{};
    Fields fields(view);
    fields.optional("src", props.src)
        .required("title", props.title)
        .required("description", props.description)
        .required("image", props.image)
        .required("favicon", props.favicon);
    return fields.result(Asset::AssetProps(std::move(props)));
}

Read<Asset> readAsset(const IndexView& view) {
    Asset asset{};
    Fields fields(view);
    fields.required("id", asset.id)
        .required("typeName", asset.typeName)
        .required("type", asset.type)
        .required("meta", asset.meta, readObject);
    if (fields.failed()) return fields.result(std::move(asset));
    // Only the three known kinds read their props; any other kind's may be missing or hold anything.
    if (asset.type == "image") {
        fields.required("props", asset.props, readMediaProps<Asset::ImageProps>);
    } else if (asset.type == "video") {
        fields.required("props", asset.props, readMediaProps<Asset::VideoProps>);
    } else if (asset.type == "bookmark") {
        fields.required("props", asset.props, readBookmarkProps);
    } else {
        asset.props = Asset::NotSupported{asset.type};
    }
    return fields.result(std::move(asset));
}

Read<Item::Pointer> readPointer(const IndexView& view) {
    Item::Pointer pointer{};
    Fields fields(view);
    fields.required("id", pointer.id)
        .required("typeName", pointer.typeName)
        .required("x", pointer.x)
        .required("y", pointer.y)
        .required("lastActivityTimestamp", pointer.lastActivityTimestamp, readInteger)
        .required("meta", pointer.meta, readObject);
    return fields.result(std::move(pointer));
}

Read<Item::Camera> readCamera(const IndexView& view) {
    Item::Camera camera{};
    Fields fields(view);
    fields.required("id", camera.id)
        .required("typeName", camera.typeName)
        .required("x", camera.x)
        .required("y", camera.y)
        .required("z", camera.z)
        .required("meta", camera.meta, readObject);
    return fields.result(std::move(camera));
}

Read<Item::PageItem> readPage(const IndexView& view) {
    Item::PageItem page{};
    Fields fields(view);
    fields.required("id", page.id)
        .required("typeName", page.typeName)
        .required("name", page.name)
        .required("index", page.index)
        .required("meta", page.meta, readObject);
    return fields.result(std::move(page));
}

Read<Item::Document> readDocument(const IndexView& view) {
    Item::Document document{};
    Fields fields(view);
    fields.required("id", document.id)
        .required("typeName", document.typeName)
        .required("name", document.name)
        .required("gridSize", document.gridSize, readInteger)
        .required("meta", document.meta, readObject);
    return fields.result(std::move(document));
}

Read<Item::Instance> readInstance(const IndexView& view) {
    Item::Instance instance{};
    Fields fields(view);
    fields.required("id", instance.id)
        .required("typeName", instance.typeName)
        .required("currentPageId", instance.currentPageId)
        .required("screenBounds", instance.screenBounds, readBounds)
        .required("meta", instance.meta, readObject);
    return fields.result(std::move(instance));
}

Read<Item::InstancePageState> readInstancePageState(const IndexView& view) {
    Item::InstancePageState state{};
    Fields fields(view);
    fields.required("id", state.id)
        .required("typeName", state.typeName)
        .required("pageId", state.pageId)
        .required("selectedShapeIds", state.selectedShapeIds)
        .optional("hoveredShapeId", state.hoveredShapeId)
        .optional("editingShapeId", state.editingShapeId)
        .optional("croppingShapeId", state.croppingShapeId)
        .optional("focusedGroupId", state.focusedGroupId)
        .required("erasingShapeIds", state.erasingShapeIds)
        .required("hintingShapeIds", state.hintingShapeIds)
        .required("meta", state.meta, readObject);
    return fields.result(std::move(state));
}

template <class Record>
Read<Item> wrap(Read<Record> record) {
    if (!record) return std::unexpected(std::move(record.error()));
    return Item{std::move(*record)};
}

Read<Item> readItem(const IndexView& view) {
    auto object = TAMSEL_TRY(view.object());
    auto typeNameMember = TAMSEL_TRY(object.member("typeName"));
    auto typeName = TAMSEL_TRY(typeNameMember.string());
    // Exact, case-sensitive names: "Shape" is a kind of its own, and not one this model knows.
    if (typeName == "shape") return wrap(readShape(view));
    if (typeName == "asset") return wrap(readAsset(view));
    if (typeName == "pointer") return wrap(readPointer(view));
    if (typeName == "camera") return wrap(readCamera(view));
    if (typeName == "page") return wrap(readPage(view));
    if (typeName == "document") return wrap(readDocument(view));
    if (typeName == "instance") return wrap(readInstance(view));
    if (typeName == "instance_page_state") return wrap(readInstancePageState(view));
    return Item{Item::NotSupported{std::move(typeName)}};
}

// The member `name` of an object, when present and not null.
std::optional<JsonIndex::Value> member(const JsonIndex::Value& object, std::string_view name) {
    auto found = object.find(name);
    if (!found || found->isNull()) return std::nullopt;
    return found;
}

JsonError missing(std::string path) {
    return JsonError{JsonError::Kind::missing, std::move(path), {}, {}};
}

Read<Snapshot::Schema> readSchema(const JsonIndex::Value& value, const JsonPlace& place) {
    const IndexView view(IndexNode(value), place);
    Snapshot::Schema schema{};
    Fields fields(view);
    fields.required("schemaVersion", schema.schemaVersion, readInteger);
    if (fields.failed()) return fields.result(std::move(schema));
    const auto sequences = member(value, "sequences");
    const JsonPlace sequencesPlace = place.member("sequences");
    if (!sequences) return std::unexpected(missing(sequencesPlace.path()));
    if (!sequences->isObject()) {
        return std::unexpected(wrongType(IndexView(IndexNode(*sequences), sequencesPlace), "object"));
    }
    for (const auto& [name, version] : sequences->namedMembers()) {
        auto read = readInteger(IndexView(IndexNode(version), sequencesPlace.member(name)));
        if (!read) return std::unexpected(std::move(read.error()));
        schema.sequences.emplace(name, *read);
    }
    return schema;
}

Read<Snapshot> readSnapshot(const JsonIndex::Value& root) {
    const JsonPlace top = JsonPlace::top("");
    if (!root.isObject()) return std::unexpected(wrongType(IndexView(IndexNode(root), top), "object"));
    Snapshot snapshot{};
    const auto schema = member(root, "schema");
    if (!schema) return std::unexpected(missing("schema"));
    auto readSchemaValue = readSchema(*schema, top.member("schema"));
    if (!readSchemaValue) return std::unexpected(std::move(readSchemaValue.error()));
    snapshot.schema = std::move(*readSchemaValue);

    const auto store = member(root, "store");
    const JsonPlace storePlace = top.member("store");
    if (!store) return std::unexpected(missing("store"));
    if (!store->isObject()) return std::unexpected(wrongType(IndexView(IndexNode(*store), storePlace), "object"));
    for (auto& [id, record] : store->namedMembers()) {
        auto item = readItem(IndexView(IndexNode(record), storePlace.member(id)));
        if (!item) return std::unexpected(std::move(item.error()));
        snapshot.store.emplace_hint(snapshot.store.end(), std::move(id), std::move(*item));
    }
    return snapshot;
}

}  // namespace

std::expected<Snapshot, SnapshotFileError> Snapshot::decode(std::string_view text) {
    const auto index = JsonIndex::build(text);
    if (!index) {
        // The index says only that it refused the text; the parser words why.
        auto parsed = platform::parseJson(text);
        return std::unexpected(
            SnapshotFileError::failedToDecodeSnapshot(parsed ? "the text is too long" : parsed.error().message()));
    }
    auto snapshot = TAMSEL_TRY_OR(readSnapshot(index->root()), [&](auto&& error) {
        return SnapshotFileError::failedToDecodeSnapshot(error.message());
    });
    return snapshot;
}

Snapshot::Counts Snapshot::counts() const {
    Counts counts;
    for (const auto& [id, item] : store) {
        if (std::holds_alternative<Shape>(item.value)) {
            ++counts.shapes;
        } else if (std::holds_alternative<Item::Asset>(item.value)) {
            ++counts.assets;
        } else if (std::holds_alternative<Item::PageItem>(item.value)) {
            ++counts.pages;
        }
    }
    return counts;
}

}  // namespace tamsel::canvas
