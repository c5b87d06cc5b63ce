/*
 * Turns fixed lists of choices, the handler's supported operations and the model catalogue into
 * groups of button models, each button holding the action it performs. Ratios and background modes
 * pass through a local ranking once and are then kept for the life of the program. The popover
 * models are built anew on each call, so a caller must ask again after the handler or the
 * catalogue changes.
 */
#include "ui/toolbar/popover_contents.hpp"

#include <algorithm>
#include <array>
#include <string>


namespace tamsel::ui {

namespace {

using records::UserAspectRatio;
using records::APIService;
using records::PreprocessingBackgroundMode;
using records::RuckOperation;

// Spells out the display order, so it does not depend on how the enumerators are declared. A value
// without a case gets 7 and sorts behind the others. A new ratio needs a case here and an entry in
// sortedAspectRatios(), or it is not offered.
int rank(UserAspectRatio ratio) {
    switch (ratio) {
        case UserAspectRatio::widescreen:
            return 0;
        case UserAspectRatio::landscape:
            return 1;
        case UserAspectRatio::fourThree:
            return 2;
        case UserAspectRatio::square:
            return 3;
        case UserAspectRatio::fourFive:
            return 4;
        case UserAspectRatio::threeFour:
            return 5;
        case UserAspectRatio::portrait:
            return 6;
    }
    return 7;
}

int rank(PreprocessingBackgroundMode mode) {
    switch (mode) {
        case PreprocessingBackgroundMode::transparent:
            return 0;
        case PreprocessingBackgroundMode::white:
            return 1;
        case PreprocessingBackgroundMode::black:
            return 2;
    }
    return 3;
}

// The element type picks the rank() overload. The sort is stable, so values of equal rank, such as
// two without a case, stay in the order of the array.
template <class T, std::size_t N>
std::vector<T> sortedByRank(const std::array<T, N>& cases) {
    std::vector<T> sorted(cases.begin(), cases.end());
    std::ranges::stable_sort(sorted, [](T a, T b) { return rank(a) < rank(b); });
    return sorted;
}

// The buttons start empty and are filled in the order of `values`; `make` turns each value into
// its action.
template <class Make>
ToolbarPopoverGroup group(std::optional<std::string> title, int columns, const auto& values, Make make) {
    ToolbarPopoverGroup result{std::move(title), {}, columns};
    for (const auto& value : values) result.buttonModels.push_back({make(value), std::nullopt});
    return result;
}

}  // namespace

const std::vector<UserAspectRatio>& sortedAspectRatios() {
    // Initialised on the first call, so the returned reference stays valid afterwards. The array's
    // ranks 3, 6, 1, 0, 4, 5, 2 become widescreen, landscape, fourThree, square, fourFive,
    // threeFour, portrait.
    static const std::vector<UserAspectRatio> sorted = sortedByRank(std::array{
        UserAspectRatio::square, UserAspectRatio::portrait, UserAspectRatio::landscape, UserAspectRatio::widescreen,
        UserAspectRatio::fourFive, UserAspectRatio::threeFour, UserAspectRatio::fourThree});
    return sorted;
}

const std::vector<PreprocessingBackgroundMode>& sortedBackgroundModes() {
    static const std::vector<PreprocessingBackgroundMode> sorted =
        sortedByRank(std::array{PreprocessingBackgroundMode::transparent, PreprocessingBackgroundMode::black,
                                PreprocessingBackgroundMode::white});
    return sorted;
}

std::vector<ToolbarButtonModel> waveSpeedButtonModels(const ModelCatalogue& catalogue) {
    std::vector<ToolbarButtonModel> models;
    for (const CatalogueModel& model : catalogue) {
        if (!model.runsOnWaveSpeed) continue;
        models.push_back(
            {ToolbarAction::tolmsGenerate(TolmsModelReference{model.id, model.name, model.outputsVideo}), std::nullopt});
    }
    return models;
}

std::vector<ToolbarButtonModel> moreServicesButtonModels(APIService service, const ToolbarActionHandler& handler,
                                                         const ModelCatalogue& catalogue) {
    // Decided before the handler is asked: this service's choices come from the catalogue, not
    // from its supported operations.
    if (service == APIService::waveSpeed) return waveSpeedButtonModels(catalogue);
    const auto supported = handler.supportedOperations(service);
    std::vector<ToolbarButtonModel> models;
    // The list fixes the order and the supported set merely filters it: a handler that supports
    // video and text yields text, then video. The two transitions are tested separately, so a
    // service may offer one without the other.
    for (const RuckOperation& operation :
         {RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo(),
          RuckOperation::generateTransition(2), RuckOperation::generateTransition(3)}) {
        if (supported.contains(operation))
            models.push_back({ToolbarAction::generate(operation, service), std::nullopt});
    }
    return models;
}

ToolbarPopoverViewModel aspectRatioPopoverModel() {
    return {{group("Target aspect ratio", 1, sortedAspectRatios(), ToolbarAction::setAspectRatio)}};
}

ToolbarPopoverViewModel backgroundModePopoverModel() {
    return {{group("Background", 1, sortedBackgroundModes(), ToolbarAction::setBackgroundMode)}};
}

ToolbarPopoverViewModel colorPickerPopoverModel() {
    using C = canvas::CanvasColor;
    return {{group(std::nullopt, 3, std::array{C::black, C::white, C::blue, C::green, C::red, C::yellow},
                   ToolbarAction::selectColor)}};
}

ToolbarPopoverViewModel geoShapePopoverModel() {
    using G = canvas::GeoShapeType;
    ToolbarPopoverGroup shapes =
        group(std::nullopt, 3, std::array{G::rectangle, G::ellipse, G::triangle, G::hexagon, G::heart},
              ToolbarAction::selectGeoShape);
    // The line is a canvas tool, not a GeoShapeType, so it cannot go through selectGeoShape with
    // the rest. Added last, it is the sixth choice and completes two rows of three.
    shapes.buttonModels.push_back({ToolbarAction::selectCanvasTool(canvas::CanvasTool::line), std::nullopt});
    return {{std::move(shapes)}};
}

ToolbarPopoverViewModel moreServicesPopoverModel(const std::vector<APIService>& overflowServices,
                                                 const ToolbarActionHandler& handler, const ModelCatalogue& catalogue) {
    ToolbarPopoverViewModel model;
    for (APIService service : overflowServices) {
        std::vector<ToolbarButtonModel> buttons = moreServicesButtonModels(service, handler, catalogue);
        // A service without choices is dropped here, so no title stands over an empty list; the
        // remaining groups keep the order of `overflowServices`.
        if (buttons.empty()) continue;
        model.groups.push_back({std::string(records::displayName(service)), std::move(buttons), 1});
    }
    return model;
}

// Unlike the More popover, this keeps its titled group even when no catalogue model qualifies; the
// button list is then empty.
ToolbarPopoverViewModel waveSpeedPopoverModel(const ModelCatalogue& catalogue) {
    return {{ToolbarPopoverGroup{"WaveSpeed Models", waveSpeedButtonModels(catalogue), 1}}};
}

}  // namespace tamsel::ui
