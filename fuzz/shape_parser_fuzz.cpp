// The shape reader over what the page sends: the text is read as a saved snapshot (its shape
// records and placeholder shapes) and, when it is a JSON array, as the shape objects of a
// selection message. Unreadable shapes are left out; nothing crashes or hangs.

#include <vector>

#include "canvas/model/shape_parser.hpp"
#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"

using namespace tamsel;
using canvas::ShapeDataParser;
using canvas::TldrawShape;

namespace {

void use(const std::vector<TldrawShape>& shapes) {
    for (const TldrawShape& shape : shapes) {
        for (const TldrawShape& leaf : shape.flattened()) {
            if (const auto* text = leaf.propsAs<canvas::TextShapeProps>()) {
                (void)ShapeDataParser::plainText(text->richText);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::LogCapture quiet;
    const auto text = fuzz::text(data, size);

    use(ShapeDataParser::placeholderShapes(text));
    const std::vector<nlohmann::json> records = ShapeDataParser::shapeRecords(text);
    for (const auto& record : records) {
        fuzz::check(record.is_object() && record.value("typeName", "") == "shape", "a shape record of another kind");
    }
    use(ShapeDataParser::parseShapes(records));

    if (const auto document = platform::parseJson(text); document && document->is_array()) {
        const std::vector<nlohmann::json> objects(document->begin(), document->end());
        use(ShapeDataParser::parseShapes(objects));
    }
    return 0;
}
