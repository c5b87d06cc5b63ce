#pragma once

// The 10,000-shape document (200 in a tiny run) the canvas benches share: the records of a snapshot
// written by the real canvas page (tests/fixtures/canvas/all-kinds.json), with its shapes copied
// under new ids (and spread out) until the store holds that many shapes.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tiny_run.hpp"

namespace tamsel::bench {

inline const int kDocumentShapeCount = sized(10'000, 200);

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

// With `withInlineAsset`, one more image asset whose source is a data URL. With `shapesPerPage`,
// the copies that lie on a page are spread over pages of their own, that many to a page (a page
// takes only so many shapes).
inline std::string makeCanvasDocument(bool withInlineAsset = false, int shapeCount = kDocumentShapeCount,
                                      int shapesPerPage = 0) {
    using Json = nlohmann::ordered_json;
    Json snapshot = Json::parse(readCanvasFixture());
    Json& store = snapshot["store"];
    std::vector<std::string> pageIds;
    for (const auto& [id, record] : store.items()) {
        if (record["typeName"] == "page") pageIds.push_back(id);
    }
    const auto pageOf = [&](int copy) -> std::string {
        const int page = copy / shapesPerPage;
        const std::string id = "page:bench" + std::to_string(page);
        if (!store.contains(id)) {
            // Integer keys of three characters sort after those of two, which the page's own use.
            static constexpr std::string_view kDigits =
                "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            const auto digit = static_cast<std::size_t>(page + 1) % kDigits.size();
            const auto high = static_cast<std::size_t>(page + 1) / kDigits.size();
            store[id] = {{"meta", Json::object()},
                         {"id", id},
                         {"name", "Bench " + std::to_string(page)},
                         {"index", std::string("b") + kDigits[high] + kDigits[digit]},
                         {"typeName", "page"}};
        }
        return id;
    };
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
        const std::string parent = copy.value("parentId", "");
        if (shapesPerPage > 0 && std::ranges::find(pageIds, parent) != pageIds.end()) copy["parentId"] = pageOf(i);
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

// `document` with placeholders added until it holds `count`, each of a job of its own that no
// longer runs, as a collection left by jobs cut short holds them: a load clears them all away.
inline std::string withStalePlaceholders(const std::string& document, int count) {
    using Json = nlohmann::ordered_json;
    Json snapshot = Json::parse(document);
    Json& store = snapshot["store"];
    std::vector<std::string> placeholders;
    for (const auto& [id, record] : store.items()) {
        if (record["typeName"] == "shape" && record["type"] == "rovaz-placeholder") placeholders.push_back(id);
    }
    if (placeholders.empty()) {
        std::fprintf(stderr, "the document has no placeholder to copy\n");
        std::exit(2);
    }
    const Json like = store[placeholders.front()];
    for (int i = 0; static_cast<int>(placeholders.size()) < count; ++i) {
        Json copy = like;
        const std::string id = "shape:stale" + std::to_string(i);
        const std::string job =
            "5A1E0000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i);
        copy["id"] = id;
        copy["x"] = like["x"].get<double>() + 360.0 * (i % 8);
        copy["y"] = like["y"].get<double>() + 220.0 * (1 + i / 8);
        copy["meta"]["kivoDenInteractionId"] = job;
        copy["props"]["interactionId"] = job;
        store[id] = std::move(copy);
        placeholders.push_back(id);
    }
    return snapshot.dump();
}

// `document` without its shapes of `type`.
inline std::string withoutShapesOfType(const std::string& document, const std::string& type) {
    using Json = nlohmann::ordered_json;
    Json snapshot = Json::parse(document);
    Json& store = snapshot["store"];
    std::vector<std::string> leftOut;
    for (const auto& [id, record] : store.items()) {
        if (record["typeName"] == "shape" && record["type"] == type) leftOut.push_back(id);
    }
    for (const auto& id : leftOut) store.erase(id);
    return snapshot.dump();
}

// How many shapes (of `type`, when given) the collection file `text` holds; -1 when it is no
// snapshot.
inline int countShapes(const std::string& text, const std::string& type = {}) {
    const auto snapshot = nlohmann::json::parse(text, nullptr, false);
    if (!snapshot.is_object() || !snapshot.contains("store") || !snapshot["store"].is_object()) return -1;
    int count = 0;
    for (const auto& [id, record] : snapshot["store"].items()) {
        if (record.is_object() && record.value("typeName", "") == "shape" &&
            (type.empty() || record.value("type", "") == type)) {
            ++count;
        }
    }
    return count;
}

}  // namespace tamsel::bench
