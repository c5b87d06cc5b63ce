#include "canvas/model/canvas_state_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "canvas/model/shape_tolm.hpp"
#include "tolms/core/pipeline_input.hpp"

namespace tamsel::canvas {
namespace {

constexpr std::array kTools{
    std::pair{CanvasTool::pointer, std::string_view("select")},
    std::pair{CanvasTool::hand, std::string_view("hand")},
    std::pair{CanvasTool::text, std::string_view("text")},
    std::pair{CanvasTool::marker, std::string_view("draw")},
    std::pair{CanvasTool::arrow, std::string_view("arrow")},
    std::pair{CanvasTool::line, std::string_view("line")},
    std::pair{CanvasTool::frame, std::string_view("frame")},
    std::pair{CanvasTool::note, std::string_view("note")},
    std::pair{CanvasTool::eraser, std::string_view("eraser")},
    std::pair{CanvasTool::laser, std::string_view("laser")},
    std::pair{CanvasTool::highlight, std::string_view("highlight")},
    std::pair{CanvasTool::shapes, std::string_view("geo")},
};

constexpr std::array kGeoShapes{
    std::pair{GeoShapeType::rectangle, std::string_view("rectangle")},
    std::pair{GeoShapeType::ellipse, std::string_view("ellipse")},
    std::pair{GeoShapeType::triangle, std::string_view("triangle")},
    std::pair{GeoShapeType::diamond, std::string_view("diamond")},
    std::pair{GeoShapeType::pentagon, std::string_view("pentagon")},
    std::pair{GeoShapeType::hexagon, std::string_view("hexagon")},
    std::pair{GeoShapeType::octagon, std::string_view("octagon")},
    std::pair{GeoShapeType::star, std::string_view("star")},
    std::pair{GeoShapeType::rhombus, std::string_view("rhombus")},
    std::pair{GeoShapeType::cloud, std::string_view("cloud")},
    std::pair{GeoShapeType::trapezoid, std::string_view("trapezoid")},
    std::pair{GeoShapeType::arrowRight, std::string_view("arrow-right")},
    std::pair{GeoShapeType::arrowLeft, std::string_view("arrow-left")},
    std::pair{GeoShapeType::arrowUp, std::string_view("arrow-up")},
    std::pair{GeoShapeType::arrowDown, std::string_view("arrow-down")},
    std::pair{GeoShapeType::xBox, std::string_view("x-box")},
    std::pair{GeoShapeType::checkBox, std::string_view("check-box")},
    std::pair{GeoShapeType::heart, std::string_view("heart")},
};

constexpr std::array kColors{
    std::pair{CanvasColor::black, std::string_view("black")},
    std::pair{CanvasColor::white, std::string_view("white")},
    std::pair{CanvasColor::blue, std::string_view("blue")},
    std::pair{CanvasColor::green, std::string_view("green")},
    std::pair{CanvasColor::red, std::string_view("red")},
    std::pair{CanvasColor::yellow, std::string_view("yellow")},
};

constexpr std::array kPlaybackModes{
    std::pair{MediaPlaybackMode::pauseAll, std::string_view("pauseAll")},
    std::pair{MediaPlaybackMode::playAll, std::string_view("playAll")},
    std::pair{MediaPlaybackMode::pauseSelected, std::string_view("pauseSelected")},
    std::pair{MediaPlaybackMode::playSelected, std::string_view("playSelected")},
};

template <class Table, class Enum>
std::string_view rawOf(const Table& table, Enum value) {
    for (const auto& [e, raw] : table) {
        if (e == value) return raw;
    }
    return {};
}

template <class Enum, class Table>
std::optional<Enum> parse(const Table& table, std::string_view raw) {
    for (const auto& [e, text] : table) {
        if (text == raw) return e;
    }
    return std::nullopt;
}

bool isDrawingType(const std::string& type) {
    return type == "geo" || type == "arrow" || type == "line" || type == "draw";
}

bool blocksGeneration(const std::vector<TldrawShape>& leaves) {
    return std::any_of(leaves.begin(), leaves.end(),
                       [](const TldrawShape& s) { return isDrawingType(s.type) || s.type == "audio"; });
}

}  // namespace

std::string_view rawValue(CanvasTool value) {
    return rawOf(kTools, value);
}
std::string_view rawValue(GeoShapeType value) {
    return rawOf(kGeoShapes, value);
}
std::string_view rawValue(CanvasColor value) {
    return rawOf(kColors, value);
}
std::string_view rawValue(MediaPlaybackMode value) {
    return rawOf(kPlaybackModes, value);
}

template <>
std::optional<CanvasTool> fromRawValue<CanvasTool>(std::string_view raw) {
    return parse<CanvasTool>(kTools, raw);
}
template <>
std::optional<GeoShapeType> fromRawValue<GeoShapeType>(std::string_view raw) {
    return parse<GeoShapeType>(kGeoShapes, raw);
}
template <>
std::optional<CanvasColor> fromRawValue<CanvasColor>(std::string_view raw) {
    return parse<CanvasColor>(kColors, raw);
}
template <>
std::optional<MediaPlaybackMode> fromRawValue<MediaPlaybackMode>(std::string_view raw) {
    return parse<MediaPlaybackMode>(kPlaybackModes, raw);
}

void CanvasStateModel::setSelectedShapes(std::vector<TldrawShape> shapes) {
    selectedShapes_ = std::move(shapes);
    cachedTolms_.reset();
    cachedPromptableTolms_.reset();
    cachedTolmsSummary_.reset();
    selectedShapesChanged_.emit(selectedShapes_);
}

std::vector<std::string> CanvasStateModel::selectedShapeIDs() const {
    std::vector<std::string> ids;
    ids.reserve(selectedShapes_.size());
    for (const TldrawShape& shape : selectedShapes_) ids.push_back(shape.id);
    return ids;
}

std::vector<TldrawShape> CanvasStateModel::flattenedSelectedShapes() const {
    std::vector<TldrawShape> leaves;
    for (const TldrawShape& shape : selectedShapes_) shape.appendFlattened(leaves);
    return leaves;
}

std::vector<TldrawShape> CanvasStateModel::selectedShapesForExport() const {
    std::vector<TldrawShape> kept;
    for (TldrawShape& shape : flattenedSelectedShapes()) {
        if (textContent(shape) || shape.type == "image" || shape.type == "video" || !isDrawingType(shape.type)) {
            kept.push_back(std::move(shape));
        }
    }
    return kept;
}

bool CanvasStateModel::hasGeoShapes() const {
    if (selectedShapes_.empty()) {
        return false;
    }
    const auto leaves = flattenedSelectedShapes();
    return std::any_of(leaves.begin(), leaves.end(), [](const TldrawShape& s) { return isDrawingType(s.type); });
}

const std::vector<records::Tolm>& CanvasStateModel::selectedTolms() {
    if (!cachedTolms_) {
        std::vector<records::Tolm> items;
        for (const TldrawShape& shape : flattenedSelectedShapes()) items.push_back(makeTolm(shape));
        cachedTolms_ = std::move(items);
    }
    return *cachedTolms_;
}

const generation::TolmsSummary& CanvasStateModel::tolmsSummary() {
    if (!cachedTolmsSummary_) {
        std::map<records::Tolm::Kind, std::size_t> counts;
        for (const records::Tolm& item : selectedTolms()) ++counts[item.kind];
        cachedTolmsSummary_ = generation::TolmsSummary::fromCounts(counts);
    }
    return *cachedTolmsSummary_;
}

bool CanvasStateModel::availableRuckGenerations(const generation::RuckOperation& operation, records::APIService service,
                                                const GenerationRule& rule) {
    if (operation.kind() != generation::RuckOperation::Kind::screenshot &&
        blocksGeneration(flattenedSelectedShapes())) {
        return false;
    }
    const generation::TolmsSummary& summary = tolmsSummary();
    return rule.canGenerate(service, operation, summary.totalCount, summary.byKind);
}

bool CanvasStateModel::availableTolmsGenerations(const tolms::InputConstraints& constraints,
                                                 bool hasWaveSpeedCredential) {
    if (selectedShapes_.empty()) {
        return false;
    }
    if (blocksGeneration(flattenedSelectedShapes())) {
        return false;
    }
    if (!hasWaveSpeedCredential) {
        return false;
    }
    const auto& byKind = tolmsSummary().byKind;
    auto count = [&](records::Tolm::Kind kind) {
        const auto it = byKind.find(kind);
        return it == byKind.end() ? std::size_t{0} : it->second.count;
    };
    // Contents do not matter, only how many of each kind there are.
    tolms::InputBundle bundle;
    bundle.texts.assign(count(records::Tolm::Kind::text), std::string());
    bundle.images.assign(count(records::Tolm::Kind::image),
                         tolms::PipelineInput::imageData({}, tolms::ImageFormat::png));
    bundle.videos.assign(count(records::Tolm::Kind::video),
                         tolms::PipelineInput::videoData({}, tolms::VideoFormat::mp4));
    return constraints.matches(bundle);
}

bool CanvasStateModel::availableTolmsGenerations(const tolms::Model& model,
                                                 const accounts::CredentialQuery& credentials) {
    // The cheap selection checks come first, so an empty or drawing selection never reads the keys.
    if (selectedShapes_.empty() || blocksGeneration(flattenedSelectedShapes())) {
        return false;
    }
    return availableTolmsGenerations(model.inputConstraints(),
                                     credentials.hasCredential(records::APIService::waveSpeed));
}

void CanvasStateModel::apply(const Pages& report) {
    std::vector<Page> sorted = report.pages;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Page& a, const Page& b) { return a.index < b.index; });
    canvasPages.set(std::move(sorted));
    currentCanvasPageId.set(report.currentPageId);
    canCreateAdditionalCanvasPages.set(report.canCreateMore);
}

}  // namespace tamsel::canvas
