#pragma once

// A checked, flat index over JSON text, for documents of many megabytes that are read once: one
// array of small nodes that point into the text, instead of a document of allocated values. It
// accepts exactly the texts parseJson accepts (RFC 8259, UTF-8 checked, a leading byte-order mark
// skipped, numbers that overflow a double refused, no NUL byte, lone surrogate escapes kept, at
// most kMaximumJsonDepth levels), and reads members the way the document does: of equal names,
// the last one counts.
//
// The text must outlive the index, and the index every Value taken from it (do not move the
// index while Values are in use). Reading is const and may run on several threads at once.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace tamsel::platform {

class JsonIndex {
public:
    enum class Kind : std::uint8_t { object, array, string, number, boolean, null };

    class Value;
    class MemberTable;

    // Nothing when the text is refused (parseJson then words why) or longer than 4 GiB.
    static std::optional<JsonIndex> build(std::string_view text);
    // The same over a text the index keeps alive, so that views of it may outlive the index
    // (Value::sharedText): a reply's media read without a copy.
    static std::optional<JsonIndex> build(std::shared_ptr<const std::string> text);

    Value root() const;
    std::string_view text() const { return text_; }

    // One member of an object as a document holds it.
    struct NamedValue;

    // Changes for prettyText: the member `name` of the object `object` (a Value::id()) becomes the
    // string `value`, added when the object has no such member.
    struct StringMemberEdit {
        std::uint32_t object;
        std::string name;
        std::string value;
    };

    // The text nlohmann::json's dump(2) writes for the document parseJson makes of this text,
    // with the edits applied: members ordered by the bytes of their names (the last of equal names
    // kept), two-space indent, numbers as the document holds and writes them, strings with only
    // the escapes JSON needs ("/" plain; a lone surrogate as its \u escape). Fails (unwritable) only
    // on an edit that is not UTF-8.
    [[nodiscard]] std::expected<std::string, JsonError> prettyText(
        const std::vector<StringMemberEdit>& edits = {}) const;

private:
    friend class Value;
    friend class MemberTable;
    friend class IndexBuilder;
    friend class PrettyWriter;

    struct Node {
        std::uint32_t begin;   // string: first byte after the quote; other kinds: first byte
        std::uint32_t length;  // string: bytes between the quotes; number: token; containers: entries
        std::uint32_t end;     // index of the first node after this value and everything inside it
        Kind kind;
        bool flag;           // string: holds escapes; number: has a fraction or exponent; boolean: true
        std::uint16_t hash;  // member names without escapes: nameHash of the name, for find
    };

    static std::uint16_t nameHash(std::string_view name);

    std::string_view text_;
    std::shared_ptr<const std::string> keptText_;
    std::vector<Node> nodes_;
};

class JsonIndex::Value {
public:
    Kind kind() const { return node().kind; }
    bool isObject() const { return kind() == Kind::object; }
    bool isArray() const { return kind() == Kind::array; }
    bool isString() const { return kind() == Kind::string; }
    bool isNumber() const { return kind() == Kind::number; }
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isNull() const { return kind() == Kind::null; }

    // Strings: the bytes between the quotes as written, whether they hold escapes, the decoded
    // text as the document holds it (lone surrogates in their three-byte form), and a comparison
    // with decoded text that allocates only when the string is escaped.
    std::string_view raw() const { return index_->text_.substr(node().begin, node().length); }
    bool escaped() const { return node().flag; }
    std::string string() const;
    bool equals(std::string_view text) const { return escaped() ? escapedEquals(text) : raw() == text; }
    // The text the index keeps alive (which raw() views), or null when it was built over a view.
    const std::shared_ptr<const std::string>& sharedText() const { return index_->keptText_; }

    // The value's text as written, from its first byte to its last (a string with its quotes, a
    // container with its brackets and all the white space inside): a value copied into another
    // document unchanged, byte for byte.
    std::string_view source() const;

    // Numbers: the token as written, and its value as a double.
    std::string_view token() const;
    double number() const;

    bool boolean() const { return node().flag; }

    // Objects: members; arrays: elements.
    std::size_t size() const { return node().length; }

    // The member of that name (the last one of equal names), or nothing; nothing for non-objects.
    std::optional<Value> find(std::string_view name) const;

    // Every member in text order, equal names included; `name` is a string Value.
    template <class Visit>
    void forEachMember(Visit&& visit) const {
        if (!isObject()) return;
        for (std::uint32_t key = id_ + 1; key < node().end; key = index_->nodes_[key + 1].end) {
            visit(Value(*index_, key), Value(*index_, key + 1));
        }
    }

    // Arrays: the elements in order, for a range-for (none for other kinds).
    class Elements;
    Elements elements() const;

    template <class Visit>
    void forEachElement(Visit&& visit) const;

    // The members as a document holds them: ordered by name, the last of equal names kept.
    std::vector<NamedValue> namedMembers() const;

    // The value as parseJson (nlohmann::json) or parseOrderedJson (nlohmann::ordered_json, members
    // in text order) holds it.
    template <class Json = nlohmann::json>
    Json toDocument() const;

    // Identifies the value within its index (for edits).
    std::uint32_t id() const { return id_; }

private:
    friend class JsonIndex;
    friend class MemberTable;
    friend class PrettyWriter;
    Value(const JsonIndex& index, std::uint32_t id) : index_(&index), id_(id) {}
    const Node& node() const { return index_->nodes_[id_]; }
    bool escapedEquals(std::string_view text) const;

    const JsonIndex* index_;
    std::uint32_t id_;
};

class JsonIndex::Value::Elements {
public:
    class iterator {
    public:
        Value operator*() const { return Value(*index_, id_); }
        iterator& operator++() {
            id_ = Value(*index_, id_).node().end;
            return *this;
        }
        bool operator==(const iterator& other) const { return id_ == other.id_; }

    private:
        friend class Elements;
        iterator(const JsonIndex* index, std::uint32_t id) : index_(index), id_(id) {}
        const JsonIndex* index_;
        std::uint32_t id_;
    };

    iterator begin() const { return iterator(index_, first_); }
    iterator end() const { return iterator(index_, end_); }

private:
    friend class Value;
    Elements(const JsonIndex* index, std::uint32_t first, std::uint32_t end)
        : index_(index), first_(first), end_(end) {}
    const JsonIndex* index_;
    std::uint32_t first_;
    std::uint32_t end_;
};

inline JsonIndex::Value::Elements JsonIndex::Value::elements() const {
    return isArray() ? Elements(index_, id_ + 1, node().end) : Elements(index_, id_, id_);
}

// Defined here, where Elements is complete: a compiler may look into a template's body where it
// stands.
template <class Visit>
void JsonIndex::Value::forEachElement(Visit&& visit) const {
    for (const Value element : elements()) {
        visit(element);
    }
}

// The members of one object gathered once, for a reader that looks up many names in it: each
// lookup then compares small hashes in one array instead of walking the object's nodes.
class JsonIndex::MemberTable {
public:
    explicit MemberTable(const Value& object);

    // As Value::find.
    std::optional<Value> find(std::string_view name) const;

private:
    struct Entry {
        std::uint64_t tag;   // tagOf the name; names with escapes are compared decoded
        std::uint32_t name;  // node of the name
    };

    // The length and the first four bytes of a name.
    static std::uint64_t tagOf(std::string_view name);
    static constexpr std::uint64_t kEscaped = ~std::uint64_t{0};

    const JsonIndex* index_ = nullptr;
    std::uint32_t count_ = 0;
    std::array<Entry, 32> inline_;  // most objects fit; only the first count_ are set
    std::vector<Entry> more_;
};

struct JsonIndex::NamedValue {
    std::string name;
    Value value;
};

}  // namespace tamsel::platform
