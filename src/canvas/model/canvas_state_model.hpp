#pragma once

// The native mirror of what the canvas editor reports: selection, tool, style, zoom, playback,
// pages, readiness and the progress of loading and saving. One instance lives for the whole run;
// it belongs to the main thread. Every field but the selection notifies its observers only when
// it really changes; the selection has no equality and notifies on every write.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sigc++/signal.h>

#include "canvas/model/generation_rule.hpp"
#include "canvas/model/shape.hpp"
#include "platform/enum_text.hpp"
#include "platform/observable.hpp"
#include "records/credential_query.hpp"
#include "records/geometry.hpp"
#include "records/ruck_operation.hpp"
#include "records/tolm.hpp"
#include "records/tolms_summary.hpp"
#include "tolms/constraints/input_constraints.hpp"
#include "tolms/models/model.hpp"

namespace tamsel::canvas {
using records::Rect;

// The editor's tool ids.
enum class CanvasTool { pointer, hand, text, marker, arrow, line, frame, note, eraser, laser, highlight, shapes };
constexpr auto enumCases(CanvasTool) {
    using T = CanvasTool;
    using S = std::string_view;
    return std::array{
        std::pair{T::pointer, S("select")}, std::pair{T::hand, S("hand")},           std::pair{T::text, S("text")},
        std::pair{T::marker, S("draw")},    std::pair{T::arrow, S("arrow")},         std::pair{T::line, S("line")},
        std::pair{T::frame, S("frame")},    std::pair{T::note, S("note")},           std::pair{T::eraser, S("eraser")},
        std::pair{T::laser, S("laser")},    std::pair{T::highlight, S("highlight")}, std::pair{T::shapes, S("geo")}};
}

// The editor's geo shape ids.
enum class GeoShapeType {
    rectangle,
    ellipse,
    triangle,
    diamond,
    pentagon,
    hexagon,
    octagon,
    star,
    rhombus,
    cloud,
    trapezoid,
    arrowRight,
    arrowLeft,
    arrowUp,
    arrowDown,
    xBox,
    checkBox,
    heart,
};
constexpr auto enumCases(GeoShapeType) {
    using T = GeoShapeType;
    using S = std::string_view;
    return std::array{std::pair{T::rectangle, S("rectangle")},  std::pair{T::ellipse, S("ellipse")},
                      std::pair{T::triangle, S("triangle")},    std::pair{T::diamond, S("diamond")},
                      std::pair{T::pentagon, S("pentagon")},    std::pair{T::hexagon, S("hexagon")},
                      std::pair{T::octagon, S("octagon")},      std::pair{T::star, S("star")},
                      std::pair{T::rhombus, S("rhombus")},      std::pair{T::cloud, S("cloud")},
                      std::pair{T::trapezoid, S("trapezoid")},  std::pair{T::arrowRight, S("arrow-right")},
                      std::pair{T::arrowLeft, S("arrow-left")}, std::pair{T::arrowUp, S("arrow-up")},
                      std::pair{T::arrowDown, S("arrow-down")}, std::pair{T::xBox, S("x-box")},
                      std::pair{T::checkBox, S("check-box")},   std::pair{T::heart, S("heart")}};
}

enum class CanvasColor { black, white, blue, green, red, yellow };
constexpr auto enumCases(CanvasColor) {
    using T = CanvasColor;
    using S = std::string_view;
    return std::array{std::pair{T::black, S("black")}, std::pair{T::white, S("white")},
                      std::pair{T::blue, S("blue")},   std::pair{T::green, S("green")},
                      std::pair{T::red, S("red")},     std::pair{T::yellow, S("yellow")}};
}

enum class MediaPlaybackMode { pauseAll, playAll, pauseSelected, playSelected };
constexpr auto enumCases(MediaPlaybackMode) {
    using T = MediaPlaybackMode;
    using S = std::string_view;
    return std::array{std::pair{T::pauseAll, S("pauseAll")}, std::pair{T::playAll, S("playAll")},
                      std::pair{T::pauseSelected, S("pauseSelected")}, std::pair{T::playSelected, S("playSelected")}};
}

// Texts of the editor's vocabulary; a text outside it gives nothing (compared exactly).
using platform::fromRawValue;
using platform::rawValue;

// One canvas page as the page reports it.
struct Page {
    std::string id;
    std::string name;
    std::int64_t index = 0;
    std::string indexKey;
    friend bool operator==(const Page&, const Page&) = default;
};

// The page report.
struct Pages {
    std::optional<std::string> currentPageId;
    std::vector<Page> pages;
    std::int64_t totalPages = 0;
    bool canCreateMore = true;
};

class CanvasStateModel {
public:
    CanvasStateModel() = default;
    CanvasStateModel(const CanvasStateModel&) = delete;
    CanvasStateModel& operator=(const CanvasStateModel&) = delete;

    platform::Observable<bool> isCanvasDirty{false};
    platform::Observable<std::optional<Rect>> selectionBounds{std::nullopt};
    platform::Observable<int> placeholderOffsetIndex{0};
    platform::Observable<std::optional<CanvasTool>> currentTool{std::nullopt};
    platform::Observable<std::optional<GeoShapeType>> currentGeoShape{std::nullopt};
    platform::Observable<std::optional<CanvasColor>> currentColor{std::nullopt};
    platform::Observable<std::optional<int>> zoomPercentage{std::nullopt};
    platform::Observable<MediaPlaybackMode> mediaPlaybackMode{MediaPlaybackMode::pauseAll};
    platform::Observable<int> totalShapeCount{0};
    platform::Observable<std::vector<Page>> canvasPages{{}};
    platform::Observable<std::optional<std::string>> currentCanvasPageId{std::nullopt};
    platform::Observable<bool> canCreateAdditionalCanvasPages{true};
    platform::Observable<bool> isEditorReady{false};
    platform::Observable<int> saveCount{0};
    platform::Observable<bool> isLoadingSnapshot{true};
    platform::Observable<bool> loadSnapshotFailed{false};
    // The open collection is being saved to be left for another (a switch, a rename, an archive):
    // what lands on the page now would be left behind with it.
    platform::Observable<bool> isLeavingCollection{false};

    // The selection in the page's order. Every write notifies and empties the item caches.
    const std::vector<TldrawShape>& selectedShapes() const { return selectedShapes_; }
    void setSelectedShapes(std::vector<TldrawShape> shapes);
    sigc::signal<void(const std::vector<TldrawShape>&)>& selectedShapesChanged() { return selectedShapesChanged_; }

    // The ids of the selected shapes, groups not expanded.
    std::vector<std::string> selectedShapeIDs() const;
    // The selection with every group replaced by its leaf shapes.
    std::vector<TldrawShape> flattenedSelectedShapes() const;
    // What an export of the selection takes: drawing shapes only when they carry text.
    std::vector<TldrawShape> selectedShapesForExport() const;
    // Whether the selection holds geo, arrow, line or draw shapes (inside groups too).
    bool hasGeoShapes() const;
    // One item per flattened selected shape; converted once per selection.
    const std::vector<records::Tolm>& selectedTolms();
    const records::TolmsSummary& tolmsSummary();

    // Whether Generate for this operation and service is enabled on the selection. A drawing or
    // audio shape in the selection disables every operation but a screenshot; the rest is the
    // enable rule's answer for the selection's counts.
    bool availableRuckGenerations(const records::RuckOperation& operation, records::APIService service,
                                  const GenerationRule& rule);

    // Whether the selection can be generated from with a library model of these input
    // constraints. Library models run on WaveSpeed only: the caller says whether its credential
    // exists. Only the counts of texts, images and videos are compared; a selection holding a
    // drawing or audio shape never qualifies.
    bool availableTolmsGenerations(const tolms::InputConstraints& constraints, bool hasWaveSpeedCredential);
    // The same for a catalogue model, asking `credentials` for the user's WaveSpeed key.
    bool availableTolmsGenerations(const tolms::Model& model, const records::CredentialQuery& credentials);

    // Stores the reported pages ordered by index, the current page and whether more may be made;
    // each only when it differs.
    void apply(const Pages& pages);

private:
    std::vector<TldrawShape> selectedShapes_;
    sigc::signal<void(const std::vector<TldrawShape>&)> selectedShapesChanged_;
    std::optional<std::vector<records::Tolm>> cachedTolms_;
    std::optional<std::vector<records::Tolm>> cachedPromptableTolms_;
    std::optional<records::TolmsSummary> cachedTolmsSummary_;
};

}  // namespace tamsel::canvas
