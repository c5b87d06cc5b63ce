#pragma once

// Everything a control of the toolbar, its popovers and its menus can ask for, as one value: the
// action carries what it needs (operation and service, tool, shape, colour, page, tab, popover
// provider) and knows its text identifier, the accessibility identifier of the control that sends
// it and that control's help text. perform() and canPerform() (toolbar_handlers.hpp) turn an
// action into one handler call and tell whether its control is enabled.
//
// Identity: hashing uses id() alone. Equality compares the case and then the payload, except that
// two generate actions ignore the model name and two popover actions compare their providers'
// object identities.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "canvas/model/canvas_state_model.hpp"
#include "records/media_choices.hpp"
#include "records/media_choices.hpp"
#include "records/api_service.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck_operation.hpp"
#include "ui/settings/settings_tab.hpp"

namespace tamsel::ui {

class ToolbarPopoverProvider;

// One model of the provider library's catalogue that the toolbar offers.
struct TolmsModelReference {
    std::string id;    // the catalogue id
    std::string name;  // display name
    bool isVideo = false;

    friend bool operator==(const TolmsModelReference&, const TolmsModelReference&) = default;
};

class ToolbarAction {
public:
    struct Generate {
        records::RuckOperation operation;
        records::APIService service;
        std::optional<std::string> modelId;
        std::optional<std::string> modelName;  // shown by some controls; never part of the identity
    };
    struct TolmsGenerate {
        TolmsModelReference model;
        friend bool operator==(const TolmsGenerate&, const TolmsGenerate&) = default;
    };
    struct SetToggleOption {
        records::ToggleOption option;
        bool value = false;
        friend bool operator==(const SetToggleOption&, const SetToggleOption&) = default;
    };
    struct Popover {
        std::shared_ptr<ToolbarPopoverProvider> provider;  // never null
    };
    struct SetAspectRatio {
        records::UserAspectRatio ratio;
        friend bool operator==(const SetAspectRatio&, const SetAspectRatio&) = default;
    };
    struct SetBackgroundMode {
        records::PreprocessingBackgroundMode mode;
        friend bool operator==(const SetBackgroundMode&, const SetBackgroundMode&) = default;
    };
    struct Settings {
        std::optional<SettingsTab> tab;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    struct SelectCanvasTool {
        canvas::CanvasTool tool;
        friend bool operator==(const SelectCanvasTool&, const SelectCanvasTool&) = default;
    };
    struct SelectGeoShape {
        canvas::GeoShapeType shape;
        friend bool operator==(const SelectGeoShape&, const SelectGeoShape&) = default;
    };
    struct SelectColor {
        canvas::CanvasColor color;
        friend bool operator==(const SelectColor&, const SelectColor&) = default;
    };
    struct SelectCanvasPage {
        canvas::Page page;
        friend bool operator==(const SelectCanvasPage&, const SelectCanvasPage&) = default;
    };
    struct DuplicateCanvasPage {
        canvas::Page page;
        friend bool operator==(const DuplicateCanvasPage&, const DuplicateCanvasPage&) = default;
    };
    struct DeleteCanvasPage {
        canvas::Page page;
        friend bool operator==(const DeleteCanvasPage&, const DeleteCanvasPage&) = default;
    };
    struct RenameCanvasPage {
        canvas::Page page;
        std::string name;  // the new name
        friend bool operator==(const RenameCanvasPage&, const RenameCanvasPage&) = default;
    };
    struct MoveCanvasPageUp {
        canvas::Page page;
        friend bool operator==(const MoveCanvasPageUp&, const MoveCanvasPageUp&) = default;
    };
    struct MoveCanvasPageDown {
        canvas::Page page;
        friend bool operator==(const MoveCanvasPageDown&, const MoveCanvasPageDown&) = default;
    };
    struct Export {};
    struct Sidebar {};
    struct InsertMedia {};
    struct CreateCanvasPage {};
    struct Undo {};
    struct Redo {};
    struct ZoomIn {};
    struct ZoomOut {};
    struct ZoomToFit {};
    struct PauseAllVideos {};

    // The cases in order; Case(i) is the variant's alternative i.
    enum class Case {
        generate,
        tolmsGenerate,
        setToggleOption,
        popover,
        setAspectRatio,
        setBackgroundMode,
        settings,
        selectCanvasTool,
        selectGeoShape,
        selectColor,
        selectCanvasPage,
        duplicateCanvasPage,
        deleteCanvasPage,
        renameCanvasPage,
        moveCanvasPageUp,
        moveCanvasPageDown,
        export_,
        sidebar,
        insertMedia,
        createCanvasPage,
        undo,
        redo,
        zoomIn,
        zoomOut,
        zoomToFit,
        pauseAllVideos,
    };

    using Value =
        std::variant<Generate, TolmsGenerate, SetToggleOption, Popover, SetAspectRatio, SetBackgroundMode, Settings,
                     SelectCanvasTool, SelectGeoShape, SelectColor, SelectCanvasPage, DuplicateCanvasPage,
                     DeleteCanvasPage, RenameCanvasPage, MoveCanvasPageUp, MoveCanvasPageDown, Export, Sidebar,
                     InsertMedia, CreateCanvasPage, Undo, Redo, ZoomIn, ZoomOut, ZoomToFit, PauseAllVideos>;

    // From any one case's payload: ToolbarAction(ToolbarAction::Undo{}).
    template <class Payload>
    requires std::is_constructible_v<Value, Payload&&> ToolbarAction(Payload&& payload)
        : value_(std::forward<Payload>(payload)) {}  // NOLINT: a case is an action

    static ToolbarAction generate(records::RuckOperation operation, records::APIService service,
                                  std::optional<std::string> modelId = std::nullopt,
                                  std::optional<std::string> modelName = std::nullopt);
    static ToolbarAction tolmsGenerate(TolmsModelReference model);
    static ToolbarAction setToggleOption(records::ToggleOption option, bool value);
    static ToolbarAction popover(std::shared_ptr<ToolbarPopoverProvider> provider);
    static ToolbarAction setAspectRatio(records::UserAspectRatio ratio);
    static ToolbarAction setBackgroundMode(records::PreprocessingBackgroundMode mode);
    static ToolbarAction settings(std::optional<SettingsTab> tab = std::nullopt);
    static ToolbarAction selectCanvasTool(canvas::CanvasTool tool);
    static ToolbarAction selectGeoShape(canvas::GeoShapeType shape);
    static ToolbarAction selectColor(canvas::CanvasColor color);
    static ToolbarAction selectCanvasPage(canvas::Page page);
    static ToolbarAction duplicateCanvasPage(canvas::Page page);
    static ToolbarAction deleteCanvasPage(canvas::Page page);
    static ToolbarAction renameCanvasPage(canvas::Page page, std::string name);
    static ToolbarAction moveCanvasPageUp(canvas::Page page);
    static ToolbarAction moveCanvasPageDown(canvas::Page page);
    static ToolbarAction export_() { return Export{}; }  // `export_` because `export` is a keyword
    static ToolbarAction sidebar() { return Sidebar{}; }
    static ToolbarAction insertMedia() { return InsertMedia{}; }
    static ToolbarAction createCanvasPage() { return CreateCanvasPage{}; }
    static ToolbarAction undo() { return Undo{}; }
    static ToolbarAction redo() { return Redo{}; }
    static ToolbarAction zoomIn() { return ZoomIn{}; }
    static ToolbarAction zoomOut() { return ZoomOut{}; }
    static ToolbarAction zoomToFit() { return ZoomToFit{}; }
    static ToolbarAction pauseAllVideos() { return PauseAllVideos{}; }

    Case kind() const noexcept { return static_cast<Case>(value_.index()); }
    const Value& value() const noexcept { return value_; }
    // The payload when the action is of that case, else null.
    template <class Payload>
    const Payload* as() const noexcept {
        return std::get_if<Payload>(&value_);
    }

    // The stable text identifier ("generate_generateImage_runway", "settings_coupon", "undo").
    std::string id() const;
    // What the control that sends the action is found by ("toolbar.export"); none for many actions.
    std::optional<std::string> accessibilityIdentifier() const;
    // The control's tooltip.
    std::string helpText() const;

    friend bool operator==(const ToolbarAction& a, const ToolbarAction& b);

private:
    Value value_;
};

// Case names as identifiers spell them ("generateTransition", "openAI", "fitPolicy", "arrowRight").
std::string caseName(const records::RuckOperation& operation);
std::string_view caseName(records::APIService service);
std::string_view caseName(records::ToggleOption option);
std::string_view caseName(records::UserAspectRatio ratio);
std::string_view caseName(canvas::CanvasTool tool);
std::string_view caseName(canvas::GeoShapeType shape);

}  // namespace tamsel::ui

template <>
struct std::hash<tamsel::ui::TolmsModelReference> {
    std::size_t operator()(const tamsel::ui::TolmsModelReference& model) const noexcept;
};

template <>
struct std::hash<tamsel::ui::ToolbarAction> {
    std::size_t operator()(const tamsel::ui::ToolbarAction& action) const;
};
