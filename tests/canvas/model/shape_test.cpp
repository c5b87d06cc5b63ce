/*
 * Tests how canvas shape JSON becomes typed data, and what each reader does with input that does
 * not fit. Two policies show up side by side: decoding of props rejects a value of the wrong type,
 * while the reading of shape meta drops just that value and keeps the rest. Small helpers build
 * the rich text and the shapes, and the last test turns nested groups into a flat list. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include "canvas/model/shape.hpp"
#include "canvas/model/shape_decoding.hpp"
#include "canvas/model/shape_meta.hpp"
#include "canvas/model/shape_parser.hpp"
#include "decoded.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;

// A failed decode is recorded as a non-fatal failure and gives an empty document, so the caller's
// remaining cases still run.
RichTextDocument document(const json& value) {
    auto read = decoded<RichTextDocument>(value);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
    return read.value_or(RichTextDocument{});
}

// Null text builds a paragraph without a "content" key, which is how an empty paragraph is tested.
json paragraph(const char* text) {
    if (text == nullptr) {
        return {{"type", "paragraph"}};
    }
    return {{"type", "paragraph"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}};
}

TEST(PlainText, JoinsParagraphsAndTrims) {
    struct Case {
        const char* name;
        json doc;
        std::optional<std::string> expected;
    };
    // Paragraph breaks become line feeds and the outer ends are trimmed, so "Hello", an empty
    // paragraph and "World" give two line feeds in a row. Text that trims away to nothing yields
    // no value instead of an empty string.
    const Case cases[] = {
        {"empty paragraph keeps its line feed",
         {{"type", "doc"}, {"content", {paragraph("Hello"), paragraph(nullptr), paragraph("World")}}},
         "Hello\n\nWorld"},
        {"runs of other types add nothing",
         {{"type", "doc"},
          {"content",
           {{{"type", "paragraph"}, {"content", {{{"type", "hardBreak"}}, {{"type", "text"}, {"text", "Hi"}}}}}}}},
         "Hi"},
        {"trimmed", {{"content", {paragraph("  Hi  ")}}}, "Hi"},
        {"only spaces", {{"content", {paragraph("   ")}}}, std::nullopt},
        {"empty content", {{"type", "doc"}, {"content", json::array()}}, std::nullopt},
        {"no content", {{"type", "doc"}}, std::nullopt},
        {"list items add nothing, trailing line feed trimmed",
         {{"content",
           {paragraph("a"),
            paragraph("b"),
            {{"type", "bulletList"}, {"content", {{{"type", "listItem"}, {"content", {paragraph("x")}}}}}}}}},
         "a\nb"},
        {"non-breaking spaces trimmed too", {{"content", {paragraph("\u00a0Hi\u3000")}}}, "Hi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShapeDataParser::plainText(document(c.doc)), c.expected) << c.name;
    }
    EXPECT_EQ(ShapeDataParser::plainText(std::nullopt), std::nullopt);
}

// A null reads as an absent field, while a wrong type makes the whole props object fail, even deep
// inside richText or crop.
TEST(ShapeProps, NullIsAbsentAndWrongTypesFail) {
    auto image = decoded<ImageShapeProps>(json{{"w", nullptr}, {"h", 50}, {"crop", nullptr}});
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->w);
    EXPECT_EQ(image->h, 50.0);
    EXPECT_FALSE(image->crop);

    struct Case {
        const char* name;
        bool ok;
        // A plain function pointer lets one table cover several props types, which works because
        // the lambdas below capture nothing.
        bool (*decode)(const json&);
        json props;
    };
    auto image_ = [](const json& j) { return decoded<ImageShapeProps>(j).has_value(); };
    auto text_ = [](const json& j) { return decoded<TextShapeProps>(j).has_value(); };
    auto draw_ = [](const json& j) { return decoded<DrawShapeProps>(j).has_value(); };
    auto placeholder_ = [](const json& j) { return decoded<RovazPlaceholderProps>(j).has_value(); };
    // A crop needs both corners, and each corner both coordinates. Opacity is a string field, so
    // "0.5" passes and 0.5 does not.
    const Case cases[] = {
        {"w as string", false, text_, {{"w", "80"}}},
        {"numeric opacity", false, draw_, {{"opacity", 0.5}}},
        {"string opacity", true, draw_, {{"opacity", "0.5"}}},
        {"crop without bottomRight", false, image_, {{"crop", {{"topLeft", {{"x", 0}, {"y", 0}}}}}}},
        {"crop corner without y",
         false,
         image_,
         {{"crop", {{"topLeft", {{"x", 0}}}, {"bottomRight", {{"x", 1}, {"y", 1}}}}}}},
        {"full crop",
         true,
         image_,
         {{"crop", {{"topLeft", {{"x", 0}, {"y", 0}}}, {"bottomRight", {{"x", 1}, {"y", 1}}}}}}},
        {"richText content not a list", false, text_, {{"richText", {{"content", "x"}}}}},
        {"run text a number",
         false,
         text_,
         {{"richText", {{"content", {{{"content", {{{"type", "text"}, {"text", 3}}}}}}}}}}},
        {"unknown keys ignored", true, text_, {{"somethingNew", {1, 2}}}},
        {"not an object", false, text_, json::array()},
        {"flag as string", false, placeholder_, {{"isError", "true"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.decode(c.props), c.ok) << c.name;
    }
}

// The field holds text, so a number is turned into its digits, 12 into "12", and a boolean is
// refused.
TEST(ShapeProps, PlaceholderElapsedTimeAsTextOrSeconds) {
    auto text = decoded<RovazPlaceholderProps>(json{{"elapsedTime", "12 s"}});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->elapsedTime, "12 s");
    // What the canvas page stores.
    auto seconds = decoded<RovazPlaceholderProps>(json{{"elapsedTime", 12}});
    ASSERT_TRUE(seconds);
    EXPECT_EQ(seconds->elapsedTime, "12");
    EXPECT_FALSE(decoded<RovazPlaceholderProps>(json{{"elapsedTime", true}}));
}

TEST(MixedValue, DecodesEachForm) {
    using Mixed = StringOrDoubleOrBoolOrAny;
    auto decode = [](const json& j) { return Mixed::decode(JsonValue(j)).value().value(); };
    EXPECT_TRUE(std::holds_alternative<bool>(decode(true)));
    EXPECT_EQ(std::get<double>(decode(1)), 1.0);
    EXPECT_EQ(std::get<std::string>(decode("s")), "s");
    // Taken out of the variant by value, because decode returns a temporary that is gone after
    // this statement.
    const auto array = std::get<Mixed::Array>(decode(json::array({1, "a"})));
    ASSERT_EQ(array.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<double>(array[0].value()));
    EXPECT_TRUE(std::holds_alternative<std::string>(array[1].value()));
    const auto nested = std::get<Mixed::Nested>(decode(json{{"k", nullptr}}));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(nested.at("k").value()));

    // JSON text cannot express a binary value, but the library can hold one, which makes it a way
    // to reach the unsupported type error.
    auto binary = Mixed::decode(JsonValue(json::binary({1, 2})));
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().detail, "Unsupported type for GenericProps value");

    EXPECT_EQ(GenericProps::decode(JsonValue(json{{"n", 2}})).value().rawProps, (json{{"n", 2.0}}));
    // JSON that is not an object still decodes here, with no raw props, instead of failing.
    EXPECT_FALSE(GenericProps::decode(JsonValue(json("text"))).value().rawProps);
}

TEST(ShapeMeta, ReadsOnlyValuesOfTheFieldsType) {
    // Numbers are accepted for booleans, so 1 reads as true and 0 as false, but the strings "true"
    // and "20" are dropped without an error.
    const json meta = {
        {"kivoDenInteractionId", " not-a-uuid "},
        {"isPlaceholder", "true"},
        {"placeholderSized", 1},
        {"kivoDenIsSource", 0},
        {"pageX", 300},
        {"pageY", "20"},
        {"provider", "openAI"},
        {"providerIdentifier", "openAI"},
        {"kivoDenProvider", "runway"},
        {"pageId", nullptr},
        {"collectionSlug", "main"},
        {"somethingOfThePage", {1, 2}},
    };
    const TldrawShapeMeta m = TldrawShapeMeta::fromDictionary(&meta);
    EXPECT_EQ(m.kivoDenInteractionId, " not-a-uuid ");
    EXPECT_FALSE(m.isPlaceholder);
    EXPECT_EQ(m.placeholderSized, true);
    EXPECT_EQ(m.isSource, false);
    EXPECT_EQ(m.pageX, 300.0);
    EXPECT_FALSE(m.pageY);
    // Taken from "kivoDenProvider"; the "openAI" under "providerIdentifier" is not used when both
    // are there.
    EXPECT_EQ(m.providerIdentifier, "runway");
    EXPECT_FALSE(m.providerDisplayName);
    EXPECT_FALSE(m.pageId);
    EXPECT_EQ(m.collectionSlug, "main");

    const json two = 2;
    // A null pointer and JSON that is not an object both give an empty meta. The cast is needed
    // because a braced list in a range-for must have one element type.
    for (const json* absent : {static_cast<const json*>(nullptr), &two}) {
        const TldrawShapeMeta empty = TldrawShapeMeta::fromDictionary(absent);
        EXPECT_FALSE(empty.kivoDenInteractionId || empty.isPlaceholder || empty.pageX || empty.collectionSlug ||
                     empty.providerIdentifier);
    }
}

TldrawShape leaf(std::string id, std::string type = "image") {
    TldrawShape shape;
    shape.id = std::move(id);
    shape.type = std::move(type);
    return shape;
}

TEST(Flattening, ExpandsGroupsInOrder) {
    TldrawShape inner = leaf("g2", "group");
    inner.innerShapes = std::vector{leaf("t1", "text"), leaf("t2", "text")};
    TldrawShape outer = leaf("g1", "group");
    // inner is copied here, so its children must be set before this line.
    outer.innerShapes = std::vector{leaf("i1"), inner};

    std::vector<std::string> ids;
    for (const TldrawShape& shape : outer.flattened()) ids.push_back(shape.id);
    // Depth first and in order: g1 gives i1, then g2 opens in place into t1 and t2. The groups
    // themselves are left out.
    EXPECT_EQ(ids, (std::vector<std::string>{"i1", "t1", "t2"}));

    // A group with no child list and one with an empty list both vanish, rather than standing for
    // themselves.
    EXPECT_TRUE(leaf("g", "group").flattened().empty());
    TldrawShape empty = leaf("g", "group");
    empty.innerShapes = std::vector<TldrawShape>{};
    EXPECT_TRUE(empty.flattened().empty());
    // Only an exact "group" expands.
    EXPECT_EQ(leaf("G", "Group").flattened().size(), 1u);
}

}  // namespace
}  // namespace tamsel::canvas
