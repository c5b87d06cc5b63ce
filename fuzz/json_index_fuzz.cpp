// The flat JSON index against the document reader it stands in for: it accepts exactly the texts
// parseJson accepts, holds the same values, finds the members the document holds, and writes the
// pretty text the document writes.

#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/json_index.hpp"

using namespace tamsel;
using platform::JsonIndex;

namespace {

// Deep documents are compared only this far down: comparing and dumping documents recurses.
constexpr int kCompareDepth = 200;

int depthOf(const JsonIndex::Value& value, int limit) {
    if (limit == 0) return 0;
    int deepest = 0;
    value.forEachMember([&](const JsonIndex::Value&, const JsonIndex::Value& member) {
        deepest = std::max(deepest, depthOf(member, limit - 1));
    });
    value.forEachElement(
        [&](const JsonIndex::Value& element) { deepest = std::max(deepest, depthOf(element, limit - 1)); });
    return (value.isObject() || value.isArray()) ? deepest + 1 : 0;
}

void checkMembers(const JsonIndex::Value& value, const nlohmann::json& document, int limit) {
    if (limit == 0) return;
    if (value.isObject()) {
        fuzz::check(document.is_object(), "an index object is no document object");
        const JsonIndex::MemberTable table(value);
        value.forEachMember([&](const JsonIndex::Value& name, const JsonIndex::Value&) {
            const std::string key = name.string();
            const auto found = value.find(key);
            const auto tabled = table.find(key);
            fuzz::check(found.has_value() && tabled.has_value(), "a member that find does not find");
            fuzz::check(found->id() == tabled->id(), "find and the member table disagree");
            checkMembers(*found, document.at(key), limit - 1);
        });
    } else if (value.isArray()) {
        std::size_t i = 0;
        value.forEachElement(
            [&](const JsonIndex::Value& element) { checkMembers(element, document.at(i++), limit - 1); });
        fuzz::check(i == document.size(), "the index has another number of elements");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto index = JsonIndex::build(text);
    const auto document = platform::parseJson(text);
    fuzz::check(index.has_value() == document.has_value(), "JsonIndex::build and parseJson disagree on the text");
    if (!index) return 0;

    const auto root = index->root();
    if (depthOf(root, kCompareDepth + 1) > kCompareDepth) return 0;
    fuzz::check(root.toDocument() == *document, "the index holds another document than parseJson");
    checkMembers(root, *document, kCompareDepth);
    const auto pretty = index->prettyText();
    fuzz::check(pretty.has_value(), "prettyText without edits failed");
    std::optional<std::string> dumped;
    try {
        dumped = document->dump(2);
    } catch (const nlohmann::json::type_error&) {
        // A lone surrogate, which dump() refuses and prettyText writes back as its escape: then the
        // text must read back as the same document.
    }
    if (dumped) {
        fuzz::check(*pretty == *dumped, "prettyText differs from the document's dump(2)");
    } else {
        const auto reread = platform::parseJson(*pretty);
        fuzz::check(reread.has_value() && *reread == *document, "prettyText does not read back as the document");
    }
    return 0;
}
