#pragma once

// Light views for readers that walk many records: a node (a value of a parsed document, or of a
// text's flat index, json_index.hpp) and a link to where it lies. The links become the key path
// ("props.richText.content[0].text") only when an error names it, so a walk over thousands of
// records that read cleanly builds no path text. A JsonView reads scalars as JsonValue does and
// fails with the same errors, and the field reader (json_fields.hpp) reads records from it as from
// a JsonValue.
//
// A view's place points at the place of the view, object or list it was taken from: keep that one
// (a named variable, not a temporary) alive while its members and elements are read.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/json.hpp"
#include "platform/json_index.hpp"
#include "platform/number_text.hpp"

namespace tamsel::platform {

// Where a value lies: a chain of links from the value back to the top, which holds the path the
// walk starts from.
class JsonPlace {
public:
    static JsonPlace top(std::string_view path) { return JsonPlace(nullptr, path.data(), path.size()); }
    JsonPlace member(std::string_view key) const {
        return JsonPlace(this, key.data() != nullptr ? key.data() : "", key.size());
    }
    JsonPlace element(std::size_t index) const { return JsonPlace(this, nullptr, index); }

    // Members joined by ".", elements as "[i]", as JsonValue::path.
    std::string path() const {
        if (parent_ == nullptr) return key();
        std::string text = parent_->path();
        if (key_ == nullptr) return text + "[" + std::to_string(size_) + "]";
        return text.empty() ? key() : text + "." + key();
    }

private:
    // Small, as every view carries one: an element has no key, and size_ is its index.
    JsonPlace(const JsonPlace* parent, const char* key, std::size_t size) : parent_(parent), key_(key), size_(size) {}
    std::string key() const { return key_ != nullptr ? std::string(key_, size_) : std::string(); }

    const JsonPlace* parent_;
    const char* key_;  // nullptr: an element (or an empty top)
    std::size_t size_;
};

// A value of a parsed document.
class DocumentNode {
public:
    explicit DocumentNode(const nlohmann::json& value) : value_(&value) {}

    bool isNull() const { return value_->is_null(); }
    bool isObject() const { return value_->is_object(); }
    bool isArray() const { return value_->is_array(); }
    bool isString() const { return value_->is_string(); }
    bool isNumber() const { return value_->is_number(); }
    bool isBoolean() const { return value_->is_boolean(); }

    // The kind as errors name it.
    const char* kindName() const {
        using Type = nlohmann::json::value_t;
        switch (value_->type()) {
            case Type::null:
                return "null";
            case Type::boolean:
                return "boolean";
            case Type::number_integer:
            case Type::number_unsigned:
            case Type::number_float:
                return "number";
            case Type::string:
                return "string";
            case Type::array:
                return "array";
            case Type::object:
                return "object";
            case Type::binary:
                return "binary data";
            case Type::discarded:
                return "nothing";
        }
        return "nothing";
    }

    // Text for use: U+FFFD for each lone surrogate the document keeps.
    std::string string() const {
        const std::string& text = value_->get_ref<const std::string&>();
        return hasLoneSurrogate(text) ? replacingLoneSurrogates(text) : text;
    }
    double number() const { return value_->get<double>(); }
    bool boolean() const { return value_->get<bool>(); }

    std::optional<DocumentNode> find(std::string_view key) const {
        if (!value_->is_object()) return std::nullopt;
        const auto found = value_->find(key);
        return found == value_->end() ? std::nullopt : std::optional(DocumentNode(*found));
    }

    // Arrays: the elements (none for other kinds).
    std::span<const nlohmann::json> elements() const {
        if (!value_->is_array()) return {};
        return value_->get_ref<const nlohmann::json::array_t&>();
    }

    // The value as the document holds it.
    const nlohmann::json& json() const { return *value_; }

    // For looking up many names in one object.
    class Lookup {
    public:
        explicit Lookup(const DocumentNode& object) : object_(object.value_) {}
        std::optional<DocumentNode> find(std::string_view key) const { return DocumentNode(*object_).find(key); }

    private:
        const nlohmann::json* object_;
    };

private:
    const nlohmann::json* value_;
};

// A value of a text's flat index.
class IndexNode {
public:
    explicit IndexNode(const JsonIndex::Value& value) : value_(value) {}

    bool isNull() const { return value_.isNull(); }
    bool isObject() const { return value_.isObject(); }
    bool isArray() const { return value_.isArray(); }
    bool isString() const { return value_.isString(); }
    bool isNumber() const { return value_.isNumber(); }
    bool isBoolean() const { return value_.isBoolean(); }

    const char* kindName() const {
        using Kind = JsonIndex::Kind;
        switch (value_.kind()) {
            case Kind::null:
                return "null";
            case Kind::boolean:
                return "boolean";
            case Kind::number:
                return "number";
            case Kind::string:
                return "string";
            case Kind::array:
                return "array";
            case Kind::object:
                return "object";
        }
        return "nothing";
    }

    // Text for use: U+FFFD for each lone surrogate (only escapes can hold one).
    std::string string() const {
        std::string text = value_.string();
        if (value_.escaped() && hasLoneSurrogate(text)) {
            return replacingLoneSurrogates(std::move(text));
        }
        return text;
    }
    double number() const { return value_.number(); }
    bool boolean() const { return value_.boolean(); }

    std::optional<IndexNode> find(std::string_view key) const {
        auto found = value_.find(key);
        return found ? std::optional(IndexNode(*found)) : std::nullopt;
    }

    JsonIndex::Value::Elements elements() const { return value_.elements(); }

    // The value as parseJson holds it.
    nlohmann::json json() const { return value_.toDocument(); }

    const JsonIndex::Value& indexValue() const { return value_; }

    // For looking up many names in one object: the members are gathered once.
    class Lookup {
    public:
        explicit Lookup(const IndexNode& object) : table_(object.value_) {}
        std::optional<IndexNode> find(std::string_view key) const {
            auto found = table_.find(key);
            return found ? std::optional(IndexNode(*found)) : std::nullopt;
        }

    private:
        JsonIndex::MemberTable table_;
    };

private:
    JsonIndex::Value value_;
};

namespace json_detail {

inline const std::string& pathText(const std::string& path) {
    return path;
}
inline std::string pathText(const JsonPlace& place) {
    return place.path();
}

// `place` is a path (JsonValue's) or a JsonPlace.
template <class Node, class Place>
JsonError wrongType(const Place& place, const char* expected, const Node& found) {
    return JsonError{JsonError::Kind::wrongType, pathText(place), expected, found.kindName()};
}

// One scalar (std::string, bool, std::int64_t, double) with JsonValue's errors.
template <class T, class Node, class Place>
[[nodiscard]] std::expected<T, JsonError> readScalar(const Node& node, const Place& place) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!node.isString()) return std::unexpected(wrongType(place, "string", node));
        return node.string();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!node.isBoolean()) return std::unexpected(wrongType(place, "boolean", node));
        return node.boolean();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (!node.isNumber()) return std::unexpected(wrongType(place, "integer", node));
        // JsonValue's one integer rule, on the number as the document holds it; the path is named
        // only on failure.
        const nlohmann::json& number = node.json();
        auto integer = JsonValue(number).int64();
        if (!integer) integer.error().path = pathText(place);
        return integer;
    } else {
        static_assert(std::is_same_v<T, double>, "readScalar: std::string, bool, std::int64_t or double");
        if (!node.isNumber()) return std::unexpected(wrongType(place, "number", node));
        const double number = node.number();
        if (!std::isfinite(number)) {  // only in documents built in memory; the parsers refuse them
            return std::unexpected(
                JsonError{JsonError::Kind::outOfRange, pathText(place), "finite number", swiftDouble(number)});
        }
        return number;
    }
}

}  // namespace json_detail

// A node and its place; Node is DocumentNode or IndexNode.
template <class Node>
class JsonView {
public:
    class Object;
    class Elements;

    JsonView(const Node& node, const JsonPlace& place) : node_(node), place_(place) {}

    const Node& node() const { return node_; }
    std::string path() const { return place_.path(); }

    [[nodiscard]] std::expected<std::string, JsonError> string() const { return as<std::string>(); }
    [[nodiscard]] std::expected<bool, JsonError> boolean() const { return as<bool>(); }
    [[nodiscard]] std::expected<double, JsonError> number() const { return as<double>(); }
    [[nodiscard]] std::expected<Object, JsonError> object() const {
        if (!node_.isObject()) return std::unexpected(json_detail::wrongType(place_, "object", node_));
        // Built where it is returned: an index object's member table is large.
        return std::expected<Object, JsonError>(std::in_place, node_, place_);
    }
    [[nodiscard]] std::expected<Elements, JsonError> array() const {
        if (!node_.isArray()) return std::unexpected(json_detail::wrongType(place_, "array", node_));
        return Elements(node_.elements(), place_);
    }

    // std::string, bool, std::int64_t, double, or the view itself.
    template <class T>
    [[nodiscard]] std::expected<T, JsonError> as() const {
        if constexpr (std::is_same_v<T, JsonView>) {
            return *this;
        } else {
            return json_detail::readScalar<T>(node_, place_);
        }
    }

    JsonError invalid(std::string reason) const {
        return JsonError{JsonError::Kind::invalidValue, place_.path(), {}, std::move(reason)};
    }

private:
    Node node_;
    JsonPlace place_;
};

// The members of an object, as JsonObject gives them.
template <class Node>
class JsonView<Node>::Object {
public:
    // The member, or a `missing` error when it is absent or null.
    [[nodiscard]] std::expected<JsonView, JsonError> member(std::string_view key) const {
        if (std::optional<JsonView> value = optionalMember(key)) {
            return *value;
        }
        return std::unexpected(JsonError{JsonError::Kind::missing, place_.member(key).path(), {}, {}});
    }

    // The member, or nothing when it is absent or null.
    std::optional<JsonView> optionalMember(std::string_view key) const {
        const std::optional<Node> found = lookup_.find(key);
        if (!found || found->isNull()) return std::nullopt;
        return JsonView(*found, place_.member(key));
    }

    // `object` is an object node.
    Object(const Node& object, const JsonPlace& place) : lookup_(object), place_(place) {}

private:
    typename Node::Lookup lookup_;
    JsonPlace place_;
};

// The elements of an array, for a range-for.
template <class Node>
class JsonView<Node>::Elements {
    using Range = decltype(std::declval<const Node&>().elements());
    using RangeIterator = decltype(std::declval<const Range&>().begin());

public:
    class iterator {
    public:
        JsonView operator*() const { return JsonView(Node(*at_), list_->element(position_)); }
        iterator& operator++() {
            ++at_;
            ++position_;
            return *this;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        friend class Elements;
        iterator(RangeIterator at, const JsonPlace* list) : at_(at), list_(list) {}
        RangeIterator at_;
        const JsonPlace* list_;
        std::size_t position_ = 0;
    };

    iterator begin() const { return iterator(range_.begin(), list_); }
    iterator end() const { return iterator(range_.end(), list_); }

private:
    friend class JsonView;
    Elements(Range range, const JsonPlace& list) : range_(range), list_(&list) {}

    Range range_;
    const JsonPlace* list_;
};

using DocumentView = JsonView<DocumentNode>;
using IndexView = JsonView<IndexNode>;

}  // namespace tamsel::platform
