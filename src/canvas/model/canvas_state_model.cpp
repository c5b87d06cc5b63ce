#include "canvas/model/canvas_state_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "canvas/model/shape_tolm.hpp"
#include "tolms/core/pipeline_input.hpp"

namespace tamsel::canvas {
namespace {

bool isDrawingType(const std::string& type) {
    return type == "geo" || type == "arrow" || type == "line" || type == "draw";
}

bool blocksGeneration(const std::vector<TldrawShape>& leaves) {
    return std::any_of(leaves.begin(), leaves.end(),
                       [](const TldrawShape& s) { return isDrawingType(s.type) || s.type == "audio"; });
}

}  // namespace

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
    if (!cachedTolms_) cachedTolms_ = makeTolms(flattenedSelectedShapes());
    return *cachedTolms_;
}

const records::TolmsSummary& CanvasStateModel::tolmsSummary() {
    if (!cachedTolmsSummary_) {
        std::map<records::Tolm::Kind, std::size_t> counts;
        for (const records::Tolm& item : selectedTolms()) ++counts[item.kind];
        cachedTolmsSummary_ = records::TolmsSummary::fromCounts(counts);
    }
    return *cachedTolmsSummary_;
}

bool CanvasStateModel::availableRuckGenerations(const records::RuckOperation& operation, records::APIService service,
                                                const GenerationRule& rule) {
    if (operation.kind() != records::RuckOperation::Kind::screenshot && blocksGeneration(flattenedSelectedShapes())) {
        return false;
    }
    const records::TolmsSummary& summary = tolmsSummary();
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
                                                 const records::CredentialQuery& credentials) {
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
