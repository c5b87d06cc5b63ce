#include "records/selection_geometry.hpp"

#include <gtest/gtest.h>

#include "records/record_json.hpp"
#include "records/record_test_support.hpp"

namespace tamsel::records {
namespace {

using platform::JsonError;
using records::decodeJsonText;
using records::testing::decodeError;
using records::testing::encodeText;

TEST(SelectionGeometryJsonTest, RectanglesAndPointsAreNestedArrays) {
    const SelectionGeometry geometry{
        .bounds = {{10, 20}, {100, 50}},
        .rawViewportBounds = std::nullopt,
        .centroid = {60, 45},
        .viewport = std::nullopt,
        .shapeIDs = {"shape:a"},
    };
    const std::string text = encodeText(geometry, {});
    EXPECT_EQ(text, R"({"bounds":[[10,20],[100,50]],"centroid":[60,45],"shapeIDs":["shape:a"]})");
    EXPECT_EQ(decodeJsonText<SelectionGeometry>(text), geometry);
}

TEST(SelectionGeometryJsonTest, FullRecordRoundTrips) {
    const SelectionGeometry geometry{
        .bounds = {{-1.5, 2.25}, {0.1, 1e-7}},
        .rawViewportBounds = Rect{{0, 0}, {3, 4}},
        .centroid = {-1.45, 2.25},
        .viewport = ViewportSnapshot{{5, 6}, Rect{{1, 2}, {3, 4}}, 1.25},
        .shapeIDs = {"shape:a", "shape:b"},
    };
    const std::string text = encodeText(geometry, {});
    EXPECT_EQ(
        text,
        R"({"bounds":[[-1.5,2.25],[0.1,1e-07]],"rawViewportBounds":[[0,0],[3,4]],"centroid":[-1.45,2.25],)"
        R"("viewport":{"center":[5,6],"visibleBounds":[[1,2],[3,4]],"zoomScale":1.25},"shapeIDs":["shape:a","shape:b"]})");
    EXPECT_EQ(decodeJsonText<SelectionGeometry>(text), geometry);
}

TEST(SelectionGeometryJsonTest, OptionalMembersMayBeNullOrMissing) {
    auto geometry = decodeJsonText<SelectionGeometry>(
        R"({"bounds":[[1,2],[3,4]],"rawViewportBounds":null,"centroid":[2.5,4],"viewport":null,"shapeIDs":[],"other":true})");
    ASSERT_TRUE(geometry) << geometry.error().message();
    EXPECT_FALSE(geometry->rawViewportBounds);
    EXPECT_FALSE(geometry->viewport);
    auto viewport = decodeJsonText<ViewportSnapshot>(R"({"center":[0,0],"visibleBounds":null,"zoomScale":2})");
    ASSERT_TRUE(viewport) << viewport.error().message();
    EXPECT_FALSE(viewport->visibleBounds);
    EXPECT_EQ(encodeText(*viewport, {}), R"({"center":[0,0],"zoomScale":2})");
}

TEST(SelectionGeometryJsonTest, MalformedGeometryFails) {
    struct Case {
        const char* json;
        JsonError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {R"({"bounds":{"x":1,"y":2,"width":3,"height":4},"centroid":[0,0],"shapeIDs":[]})", JsonError::Kind::wrongType,
         "bounds"},
        {R"({"bounds":[1,2,3,4],"centroid":[0,0],"shapeIDs":[]})", JsonError::Kind::invalidValue, "bounds"},
        {R"({"bounds":[[1,2],[3]],"centroid":[0,0],"shapeIDs":[]})", JsonError::Kind::invalidValue, "bounds[1]"},
        {R"({"bounds":[[1,"2"],[3,4]],"centroid":[0,0],"shapeIDs":[]})", JsonError::Kind::wrongType, "bounds[0][1]"},
        {R"({"bounds":[[1,2],[3,4]],"centroid":[0,0,0],"shapeIDs":[]})", JsonError::Kind::invalidValue, "centroid"},
        {R"({"bounds":[[1,2],[3,4]],"shapeIDs":[]})", JsonError::Kind::missing, "centroid"},
        {R"({"bounds":[[1,2],[3,4]],"centroid":[0,0]})", JsonError::Kind::missing, "shapeIDs"},
        {R"({"bounds":[[1,2],[3,4]],"centroid":[0,0],"shapeIDs":[7]})", JsonError::Kind::wrongType, "shapeIDs[0]"},
        {R"({"bounds":[[1,2],[3,4]],"centroid":[0,0],"shapeIDs":[],"viewport":{"center":[0,0]}})",
         JsonError::Kind::missing, "viewport.zoomScale"},
        {R"({"bounds":[[1,2],[3,4]],"centroid":[0,0],"shapeIDs":[],"viewport":{"zoomScale":1}})",
         JsonError::Kind::missing, "viewport.center"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto error = decodeError<SelectionGeometry>(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
}

}  // namespace
}  // namespace tamsel::records
