/*
 * Checks how a selection is frozen together with its geometry. SelectionContext::derivedBoundsFor
 * unites the rectangles of the shapes, and make stores that result with the centre, the shape ids
 * and the raw bounds passed in. The cases settle which position and size count when a shape lacks
 * some of them.
 */
#include <gtest/gtest.h>

#include "canvas/model/selection_context.hpp"

namespace tamsel::canvas {
namespace {

// withMeta tells apart a shape without meta from one whose meta has no page position; both must
// fall back to x and y.
TldrawShape shape(std::string id, ShapeProperties props, double x, double y, std::optional<double> pageX = {},
                  std::optional<double> pageY = {}, bool withMeta = true) {
    TldrawShape s;
    s.id = std::move(id);
    s.x = x;
    s.y = y;
    s.props = std::move(props);
    if (withMeta) {
        s.meta = TldrawShapeMeta{};
        s.meta->pageX = pageX;
        s.meta->pageY = pageY;
    }
    return s;
}

ImageShapeProps image(std::optional<double> w, std::optional<double> h) {
    ImageShapeProps p;
    p.w = w;
    p.h = h;
    return p;
}

TEST(SelectionContext, DerivedBounds) {
    TextShapeProps text;
    // Text has no height here, so its width serves for both sides and 80 gives an 80 by 80 square.
    text.w = 80;
    struct Case {
        const char* name;
        std::vector<TldrawShape> shapes;
        std::optional<Rect> bounds;
    };
    // For the arrow case, the image spans 10 to 20 on both axes and the arrow adds the point (5,
    // 5), giving an origin of 5 and a size of 15. pageX and pageY replace x and y independently,
    // so pageX alone gives (300, 20). An infinite width yields no bounds at all.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"one image", {shape("i", image(100, 50), 10, 20)}, Rect{{10, 20}, {100, 50}}},
        {"text is square", {shape("t", text, 0, 0)}, Rect{{0, 0}, {80, 80}}},
        {"arrow is a point",
         {shape("a", ArrowShapeProps{}, 5, 5), shape("i", image(10, 10), 10, 10)},
         Rect{{5, 5}, {15, 15}}},
        {"pageX only", {shape("i", image(1, 1), 10, 20, 300.0)}, Rect{{300, 20}, {1, 1}}},
        {"meta without page keys", {shape("i", image(1, 1), 10, 20)}, Rect{{10, 20}, {1, 1}}},
        {"no meta", {shape("i", image(1, 1), 10, 20, {}, {}, false)}, Rect{{10, 20}, {1, 1}}},
        {"image without size", {shape("i", image({}, {}), 7, 8)}, Rect{{7, 8}, {0, 0}}},
        {"infinite", {shape("i", image(std::numeric_limits<double>::infinity(), 1), 0, 0)}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectionContext::derivedBoundsFor(c.shapes), c.bounds) << c.name;
    }
}

TEST(SelectionContext, FreezesTheSelectionWithItsGeometry) {
    const Rect raw{{1, 2}, {3, 4}};
    const auto context =
        SelectionContext::make({shape("a", image(100, 50), 10, 20), shape("b", image(10, 10), 0, 0)}, raw);
    ASSERT_TRUE(context.derivedBounds);
    // a spans 10 to 110 by 20 to 70 and b starts at (0, 0), so the union is 110 by 70 and its
    // centre is (55, 35). The raw rectangle is kept beside it without affecting either.
    EXPECT_EQ(*context.derivedBounds, (Rect{{0, 0}, {110, 70}}));
    EXPECT_EQ(context.centroid, (Point{55, 35}));
    EXPECT_EQ(context.shapeIDs, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(context.selectionGeometry);
    EXPECT_EQ(*context.selectionGeometry,
              (SelectionGeometry{*context.derivedBounds, raw, *context.centroid, std::nullopt, context.shapeIDs}));
    const auto json = platform::jsonOf(*context.selectionGeometry);
    // An unset viewport is left out of the JSON rather than written as null.
    EXPECT_FALSE(json.contains("viewport"));

    const auto empty = SelectionContext::make({});
    EXPECT_FALSE(empty.derivedBounds || empty.centroid || empty.selectionGeometry);
    EXPECT_TRUE(empty.shapeIDs.empty());
}

}  // namespace
}  // namespace tamsel::canvas
