#pragma once

// The editor's store snapshot, as a collection file holds it: a schema description and the store's
// records by id. Only read, never written: the files are always written from the page's own text.
// The eight record kinds the native side knows are read whole, each by its table; a record of any
// other kind keeps only its kind name, so nothing the editor adds later can make a file unreadable.
// A record of a known kind that breaks its fields fails the whole snapshot, with no partial value.
//
// Reading goes through the text's flat index, so a document of ten thousand shapes is read without
// one allocated value per member; it still takes long enough that callers on the main thread hand
// it to a worker. A value is immutable once read and may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas/model/snapshot_files.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/json_view.hpp"

namespace tamsel::canvas {

// A shape record of the store. "meta" and "props" are kept whole, as JSON objects.
struct Shape {
    std::string id;
    std::string typeName;
    std::string type;
    std::optional<std::string> parentId;
    double x = 0;
    double y = 0;
    double rotation = 0;
    std::string index;
    double opacity = 0;
    bool isLocked = false;
    nlohmann::json meta;
    nlohmann::json props;
};

// The records' fields have no defaults (a variant of classes nested in the one being defined cannot
// use them); a record read from text has every field set, and one made by hand is value-initialised.
struct Snapshot {
    struct Schema {
        std::int64_t schemaVersion;
        std::map<std::string, std::int64_t> sequences;
    };

    struct StoreItem {
        // Integers, unlike every other coordinate of the bridge.
        struct Bounds {
            std::int64_t x;
            std::int64_t y;
            std::int64_t w;
            std::int64_t h;
        };

        struct Asset {
            // What image and video assets share.
            struct MediaProps {
                std::optional<std::string> src;
                double w;
                double h;
                std::string name;
                bool isAnimated;
                std::optional<std::string> mimeType;
                std::optional<std::int64_t> fileSize;
            };
            struct ImageProps : MediaProps {};
            struct VideoProps : MediaProps {};
            struct BookmarkProps {
                std::optional<std::string> src;
                std::string title;
                std::string description;
                std::string image;
                std::string favicon;
            };
            // An asset kind without props of its own: its "type", and nothing of its "props".
            struct NotSupported {
                std::string type;
            };
            using AssetProps = std::variant<ImageProps, VideoProps, BookmarkProps, NotSupported>;

            std::string id;
            std::string typeName;
            std::string type;
            nlohmann::json meta;
            AssetProps props;
        };

        struct Pointer {
            std::string id;
            std::string typeName;
            double x;
            double y;
            std::int64_t lastActivityTimestamp;
            nlohmann::json meta;
        };
        struct Camera {
            std::string id;
            std::string typeName;
            double x;
            double y;
            double z;
            nlohmann::json meta;
        };
        struct PageItem {
            std::string id;
            std::string typeName;
            std::string name;
            std::string index;
            nlohmann::json meta;
        };
        struct Document {
            std::string id;
            std::string typeName;
            std::string name;
            std::int64_t gridSize;
            nlohmann::json meta;
        };
        struct Instance {
            std::string id;
            std::string typeName;
            std::string currentPageId;
            Bounds screenBounds;
            nlohmann::json meta;
        };
        struct InstancePageState {
            std::string id;
            std::string typeName;
            std::string pageId;
            std::vector<std::string> selectedShapeIds;
            std::optional<std::string> hoveredShapeId;
            std::optional<std::string> editingShapeId;
            std::optional<std::string> croppingShapeId;
            std::optional<std::string> focusedGroupId;
            std::vector<std::string> erasingShapeIds;
            std::vector<std::string> hintingShapeIds;
            nlohmann::json meta;
        };
        // A record of a kind this model does not know: its "typeName" only.
        struct NotSupported {
            std::string typeName;
        };

        std::variant<Shape, Asset, Pointer, Camera, PageItem, Document, Instance, InstancePageState, NotSupported>
            value;
    };

    // How many records of the kinds the load reports.
    struct Counts {
        std::size_t pages = 0;
        std::size_t shapes = 0;
        std::size_t assets = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    Schema schema;
    // By the member names of "store", which are not compared with the records' own ids.
    std::map<std::string, StoreItem> store;

    // The snapshot of a collection file's text. Text that is no JSON (truncated, not UTF-8, holding
    // a NUL byte, nested deeper than the JSON readers go) and a snapshot that breaks the model are
    // failedToDecodeSnapshot with the reason and, for a record, its place ("store.shape:a.x").
    [[nodiscard]] static std::expected<Snapshot, SnapshotFileError> decode(std::string_view text);

    Counts counts() const;
};

// A JSON object kept whole ("meta", a shape's "props").
[[nodiscard]] std::expected<nlohmann::json, platform::JsonError> readWholeObject(const platform::IndexView& view);
// The schema's "sequences": an integer version by name.
[[nodiscard]] std::expected<std::map<std::string, std::int64_t>, platform::JsonError> readSchemaSequences(
    const platform::IndexView& view);
// The store's records by id, each read by its kind.
[[nodiscard]] std::expected<std::map<std::string, Snapshot::StoreItem>, platform::JsonError> readStoreItems(
    const platform::IndexView& view);

constexpr auto jsonFields(std::type_identity<Snapshot::Schema>) {
    using platform::field;
    return std::tuple{field("schemaVersion", &Snapshot::Schema::schemaVersion),
                      field("sequences", &Snapshot::Schema::sequences).readWith(readSchemaSequences)};
}

constexpr auto jsonFields(std::type_identity<Snapshot>) {
    using platform::field;
    return std::tuple{field("schema", &Snapshot::schema), field("store", &Snapshot::store).readWith(readStoreItems)};
}

constexpr auto jsonFields(std::type_identity<Shape>) {
    using platform::field;
    return std::tuple{field("id", &Shape::id),
                      field("typeName", &Shape::typeName),
                      field("type", &Shape::type),
                      field("parentId", &Shape::parentId),
                      field("x", &Shape::x),
                      field("y", &Shape::y),
                      field("rotation", &Shape::rotation),
                      field("index", &Shape::index),
                      field("opacity", &Shape::opacity),
                      field("isLocked", &Shape::isLocked),
                      field("meta", &Shape::meta).readWith(readWholeObject),
                      field("props", &Shape::props).readWith(readWholeObject)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Bounds>) {
    using Record = Snapshot::StoreItem::Bounds;
    using platform::field;
    return std::tuple{field("x", &Record::x), field("y", &Record::y), field("w", &Record::w), field("h", &Record::h)};
}

// Image and video props alike.
constexpr auto mediaPropsFields() {
    using Record = Snapshot::StoreItem::Asset::MediaProps;
    using platform::field;
    return std::tuple{field("src", &Record::src),
                      field("w", &Record::w),
                      field("h", &Record::h),
                      field("name", &Record::name),
                      field("isAnimated", &Record::isAnimated),
                      field("mimeType", &Record::mimeType),
                      field("fileSize", &Record::fileSize)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Asset::ImageProps>) {
    return mediaPropsFields();
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Asset::VideoProps>) {
    return mediaPropsFields();
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Asset::BookmarkProps>) {
    using Record = Snapshot::StoreItem::Asset::BookmarkProps;
    using platform::field;
    return std::tuple{field("src", &Record::src), field("title", &Record::title),
                      field("description", &Record::description), field("image", &Record::image),
                      field("favicon", &Record::favicon)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Pointer>) {
    using Record = Snapshot::StoreItem::Pointer;
    using platform::field;
    return std::tuple{field("id", &Record::id),
                      field("typeName", &Record::typeName),
                      field("x", &Record::x),
                      field("y", &Record::y),
                      field("lastActivityTimestamp", &Record::lastActivityTimestamp),
                      field("meta", &Record::meta).readWith(readWholeObject)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Camera>) {
    using Record = Snapshot::StoreItem::Camera;
    using platform::field;
    return std::tuple{field("id", &Record::id), field("typeName", &Record::typeName),
                      field("x", &Record::x),   field("y", &Record::y),
                      field("z", &Record::z),   field("meta", &Record::meta).readWith(readWholeObject)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::PageItem>) {
    using Record = Snapshot::StoreItem::PageItem;
    using platform::field;
    return std::tuple{field("id", &Record::id), field("typeName", &Record::typeName), field("name", &Record::name),
                      field("index", &Record::index), field("meta", &Record::meta).readWith(readWholeObject)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Document>) {
    using Record = Snapshot::StoreItem::Document;
    using platform::field;
    return std::tuple{field("id", &Record::id), field("typeName", &Record::typeName), field("name", &Record::name),
                      field("gridSize", &Record::gridSize), field("meta", &Record::meta).readWith(readWholeObject)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::Instance>) {
    using Record = Snapshot::StoreItem::Instance;
    using platform::field;
    return std::tuple{field("id", &Record::id), field("typeName", &Record::typeName),
                      field("currentPageId", &Record::currentPageId), field("screenBounds", &Record::screenBounds),
                      field("meta", &Record::meta).readWith(readWholeObject)};
}

constexpr auto jsonFields(std::type_identity<Snapshot::StoreItem::InstancePageState>) {
    using Record = Snapshot::StoreItem::InstancePageState;
    using platform::field;
    return std::tuple{field("id", &Record::id),
                      field("typeName", &Record::typeName),
                      field("pageId", &Record::pageId),
                      field("selectedShapeIds", &Record::selectedShapeIds),
                      field("hoveredShapeId", &Record::hoveredShapeId),
                      field("editingShapeId", &Record::editingShapeId),
                      field("croppingShapeId", &Record::croppingShapeId),
                      field("focusedGroupId", &Record::focusedGroupId),
                      field("erasingShapeIds", &Record::erasingShapeIds),
                      field("hintingShapeIds", &Record::hintingShapeIds),
                      field("meta", &Record::meta).readWith(readWholeObject)};
}

}  // namespace tamsel::canvas
