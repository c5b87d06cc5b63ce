#pragma once

// The 10,000-shape document the canvas benches share: the records of a snapshot written by the real
// canvas page (tests/fixtures/canvas/all-kinds.json), with its shapes copied under new ids (and
// spread out) until the store holds that many shapes.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tamsel::bench {

inline constexpr int kDocumentShapeCount = 10'000;

// Run from the source folder, unless the build names it.
inline std::string readCanvasFixture() {
#ifdef TAMSEL_SOURCE_DIR
    const std::filesystem::path root = TAMSEL_SOURCE_DIR;
#else
    const std::filesystem::path root = std::filesystem::current_path();
#endif
    const auto file = root / "tests/fixtures/canvas/all-kinds.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s: run the benchmark from the source folder\n", file.c_str());
        std::exit(2);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With `withInlineAsset`, one more image asset whose source is a data URL.
inline std::string makeCanvasDocument(bool withInlineAsset = false, int shapeCount = kDocumentShapeCount) {
    using Json = nlohmann::ordered_json;
    Json snapshot = Json::parse(readCanvasFixture());
    Json& store = snapshot["store"];
    std::vector<Json> shapes;
    for (const auto& [id, record] : store.items()) {
        // A placeholder stands for one job: copies of it would be one job's placeholder many times
        // over, which no document holds, and loading them would remove them one by one.
        if (record["typeName"] == "shape" && record["type"] != "rovaz-placeholder") {
            shapes.push_back(record);
        }
    }
    int count = static_cast<int>(shapes.size());
    for (int i = 0; count < shapeCount; ++i) {
        Json copy = shapes[static_cast<std::size_t>(i) % shapes.size()];
        const std::string id = "shape:copy" + std::to_string(i);
        copy["id"] = id;
        copy["x"] = copy["x"].get<double>() + 37.5 * (i / 16);
        store[id] = std::move(copy);
        ++count;
    }
    if (withInlineAsset) {
        store["asset:inline"] = {{"typeName", "asset"},
                                 {"type", "image"},
                                 {"id", "asset:inline"},
                                 {"props", {{"src", "data:image/png;base64,AAAA"}, {"name", "x.png"}}}};
    }
    return snapshot.dump();
}

}  // namespace tamsel::bench
