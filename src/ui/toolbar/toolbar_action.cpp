/*
 * Gives toolbar actions their id, accessibility identifier, help text, equality and hash. A
 * ToolbarAction wraps a variant with one payload struct per kind of action; the factories fill in
 * a payload and the three text methods visit it. The caseName overloads supply the words for ids,
 * and the local helpers those for help texts and identifiers. Equality compares payloads while the
 * hash is taken from the id, so the two are tied: whatever operator== ignores must stay out of the
 * id as well.
 */
#include "ui/toolbar/toolbar_action.hpp"

#include <fmt/format.h>

#include <cctype>

#include "platform/overloaded.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

namespace {

using canvas::CanvasColor;
using canvas::CanvasTool;
using canvas::GeoShapeType;
using records::APIService;
using records::PreprocessingBackgroundMode;
using records::RuckOperation;
using records::ToggleOption;
using records::UserAspectRatio;
using Kind = RuckOperation::Kind;

// Changes the first byte only, so "black" becomes "Black" and a text starting with a digit stays
// as it is. An empty word is returned empty.
std::string capitalized(std::string_view word) {
    std::string text(word);
    if (!text.empty()) {
        // std::toupper is undefined for negative values, which a plain char can hold, hence the
        // cast to unsigned char.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// "arrow-right" becomes "Arrow Right".
std::string shapeHelpText(GeoShapeType shape) {
    std::string text;
    std::string_view rest = platform::rawValue(shape);
    while (true) {
        // On the last word find returns npos, and substr(0, npos) then takes all that remains, so
        // the word is added before the loop ends. For "arrow-right" the dash is at 5: "Arrow" and
        // a space are added, six characters are dropped, and the second round adds "Right".
        const auto dash = rest.find('-');
        text += capitalized(rest.substr(0, dash));
        if (dash == std::string_view::npos) {
            return text;
        }
        text += ' ';
        rest.remove_prefix(dash + 1);
    }
}

// The letters in parentheses are display text; nothing here binds a key, so a changed shortcut
// must be changed here too. There is no default case, which lets a compiler with switch warnings
// point out a tool that has no text.
std::string_view toolHelpText(CanvasTool tool) {
    switch (tool) {
        case CanvasTool::pointer:
            return "Select (V)";
        case CanvasTool::hand:
            return "Hand tool (H)";
        case CanvasTool::text:
            return "Text tool (T)";
        case CanvasTool::marker:
            return "Draw (D)";
        case CanvasTool::arrow:
            return "Arrow tool";
        case CanvasTool::line:
            return "Line tool";
        case CanvasTool::frame:
            return "Frame tool";
        case CanvasTool::note:
            return "Sticky note";
        case CanvasTool::eraser:
            return "Eraser (E)";
        case CanvasTool::laser:
            return "Laser pointer";
        case CanvasTool::highlight:
            return "Highlight";
        case CanvasTool::shapes:
            return "Shape tool";
    }
    // Reached only by a value that matches none of the cases; the help text is then empty.
    return {};
}

// Joins service and kind into a name such as "toolbar.generate.gemini.image". Combinations without
// a name give nullopt: text with runway, for instance, or a transition with any service.
std::optional<std::string> generateAccessibilityIdentifier(const RuckOperation& operation, APIService service) {
    // The flag decides whether runway counts as a provider: image and video pass true, text passes
    // false. Services outside these three have no name.
    const auto providerService = [&](bool runwayToo) -> std::optional<std::string_view> {
        switch (service) {
            case APIService::openAI:
                return "openai";
            case APIService::gemini:
                return "gemini";
            case APIService::runway:
                if (runwayToo) return "runway";
                return std::nullopt;
            default:
                return std::nullopt;
        }
    };
    std::optional<std::string_view> name;
    std::string_view kind;
    switch (operation.kind()) {
        case Kind::generateText:
            name = providerService(false);
            kind = "text";
            break;
        case Kind::generateImage:
            name = providerService(true);
            kind = "image";
            break;
        case Kind::generateVideo:
            name = providerService(true);
            kind = "video";
            break;
        case Kind::screenshot:
            // Returns at once because this identifier has no provider part. The operation alone is
            // not enough; the service must be the screenshot service too.
            if (service == APIService::screenshot) return "toolbar.screenshot";
            return std::nullopt;
        case Kind::generateTransition:
        case Kind::compose:
            return std::nullopt;
    }
    // Must come before the format call, which dereferences name.
    if (!name) return std::nullopt;
    return fmt::format("toolbar.generate.{}.{}", *name, kind);
}

// The service's display name goes into the generating texts only; for a screenshot or compose
// operation the service makes no difference.
std::string generateHelpText(const RuckOperation& operation, APIService service) {
    const std::string_view serviceName = records::displayName(service);
    switch (operation.kind()) {
        case Kind::generateTransition:
            return fmt::format("Generate transition with {}", serviceName);
        case Kind::generateText:
            return fmt::format("Generate text with {}", serviceName);
        case Kind::generateImage:
            return fmt::format("Generate image with {}", serviceName);
        case Kind::generateVideo:
            return fmt::format("Generate video with {}", serviceName);
        case Kind::screenshot:
            return "Capture canvas selection";
        case Kind::compose:
            return "Compose";
    }
    return {};
}

// Kinds listed as other have no fixed place in the toolbar's naming, so they answer nullopt.
std::optional<std::string> popoverAccessibilityIdentifier(ToolbarPopoverKind kind) {
    switch (kind) {
        case ToolbarPopoverKind::geoShape:
            return "toolbar.shapesPopover";
        case ToolbarPopoverKind::colorPicker:
            return "toolbar.colorPopover";
        case ToolbarPopoverKind::aspectRatio:
            return "toolbar.aspectRatio";
        case ToolbarPopoverKind::backgroundMode:
            return "toolbar.backgroundMode";
        case ToolbarPopoverKind::moreServices:
            return "toolbar.moreServices";
        case ToolbarPopoverKind::other:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Supplies the operation part of a Generate id. The image count is included for transitions, so
// "generateTransition(imageCount: 2)" and the same with 3 lead to different ids. The other kinds
// are told apart by their name alone.
std::string caseName(const RuckOperation& operation) {
    switch (operation.kind()) {
        case Kind::generateText:
            return "generateText";
        case Kind::generateImage:
            return "generateImage";
        case Kind::generateVideo:
            return "generateVideo";
        case Kind::generateTransition:
            return fmt::format("generateTransition(imageCount: {})", operation.imageCount());
        case Kind::screenshot:
            return "screenshot";
        case Kind::compose:
            return "compose";
    }
    return {};
}

// Uses the raw value directly, unlike the overloads below that spell out their names, so a changed
// raw value changes the ids.
std::string_view caseName(APIService service) {
    return platform::rawValue(service);
}

std::string_view caseName(ToggleOption option) {
    switch (option) {
        case ToggleOption::resolution:
            return "resolution";
        case ToggleOption::fitPolicy:
            return "fitPolicy";
    }
    return {};
}

// Spelled out because the raw value of a ratio is its label: the id gets "fourFive" where the help
// text gets "4:5".
std::string_view caseName(UserAspectRatio ratio) {
    switch (ratio) {
        case UserAspectRatio::square:
            return "square";
        case UserAspectRatio::portrait:
            return "portrait";
        case UserAspectRatio::landscape:
            return "landscape";
        case UserAspectRatio::widescreen:
            return "widescreen";
        case UserAspectRatio::fourFive:
            return "fourFive";
        case UserAspectRatio::threeFour:
            return "threeFour";
        case UserAspectRatio::fourThree:
            return "fourThree";
    }
    return {};
}

// Feeds the id, for example "selectCanvasTool_pointer". Two tools sharing a name here would share
// an id and therefore a hash.
std::string_view caseName(CanvasTool tool) {
    switch (tool) {
        case CanvasTool::pointer:
            return "pointer";
        case CanvasTool::hand:
            return "hand";
        case CanvasTool::text:
            return "text";
        case CanvasTool::marker:
            return "marker";
        case CanvasTool::arrow:
            return "arrow";
        case CanvasTool::line:
            return "line";
        case CanvasTool::frame:
            return "frame";
        case CanvasTool::note:
            return "note";
        case CanvasTool::eraser:
            return "eraser";
        case CanvasTool::laser:
            return "laser";
        case CanvasTool::highlight:
            return "highlight";
        case CanvasTool::shapes:
            return "shapes";
    }
    return {};
}

// Gives the name used in ids, such as "arrowRight", while shapeHelpText starts from the hyphenated
// raw value "arrow-right".
std::string_view caseName(GeoShapeType shape) {
    switch (shape) {
        case GeoShapeType::rectangle:
            return "rectangle";
        case GeoShapeType::ellipse:
            return "ellipse";
        case GeoShapeType::triangle:
            return "triangle";
        case GeoShapeType::diamond:
            return "diamond";
        case GeoShapeType::pentagon:
            return "pentagon";
        case GeoShapeType::hexagon:
            return "hexagon";
        case GeoShapeType::octagon:
            return "octagon";
        case GeoShapeType::star:
            return "star";
        case GeoShapeType::rhombus:
            return "rhombus";
        case GeoShapeType::cloud:
            return "cloud";
        case GeoShapeType::trapezoid:
            return "trapezoid";
        case GeoShapeType::arrowRight:
            return "arrowRight";
        case GeoShapeType::arrowLeft:
            return "arrowLeft";
        case GeoShapeType::arrowUp:
            return "arrowUp";
        case GeoShapeType::arrowDown:
            return "arrowDown";
        case GeoShapeType::xBox:
            return "xBox";
        case GeoShapeType::checkBox:
            return "checkBox";
        case GeoShapeType::heart:
            return "heart";
    }
    return {};
}

// The model name travels with the action but counts neither in its id nor in equality; the model
// id counts in both.
ToolbarAction ToolbarAction::generate(RuckOperation operation, APIService service, std::optional<std::string> modelId,
                                      std::optional<std::string> modelName) {
    return Generate{operation, service, std::move(modelId), std::move(modelName)};
}
ToolbarAction ToolbarAction::tolmsGenerate(TolmsModelReference model) {
    return TolmsGenerate{std::move(model)};
}
ToolbarAction ToolbarAction::setToggleOption(ToggleOption option, bool value) {
    return SetToggleOption{option, value};
}
// The provider must not be null: accessibilityIdentifier and helpText call it unchecked. The
// action shares ownership, so the provider lives at least as long as any action that holds it.
ToolbarAction ToolbarAction::popover(std::shared_ptr<ToolbarPopoverProvider> provider) {
    return Popover{std::move(provider)};
}

// The default is that there is no action. The definition needs ToolbarAction as a complete type,
// which it is here.
std::optional<ToolbarAction> ToolbarPopoverProvider::onShowAction() const {
    return std::nullopt;
}
ToolbarAction ToolbarAction::setAspectRatio(UserAspectRatio ratio) {
    return SetAspectRatio{ratio};
}
ToolbarAction ToolbarAction::setBackgroundMode(PreprocessingBackgroundMode mode) {
    return SetBackgroundMode{mode};
}
// An empty tab is a valid request: its id is plain "settings" and its accessibility identifier
// "toolbar.settings".
ToolbarAction ToolbarAction::settings(std::optional<SettingsTab> tab) {
    return Settings{tab};
}
ToolbarAction ToolbarAction::selectCanvasTool(CanvasTool tool) {
    return SelectCanvasTool{tool};
}
ToolbarAction ToolbarAction::selectGeoShape(GeoShapeType shape) {
    return SelectGeoShape{shape};
}
ToolbarAction ToolbarAction::selectColor(CanvasColor color) {
    return SelectColor{color};
}
ToolbarAction ToolbarAction::selectCanvasPage(canvas::Page page) {
    return SelectCanvasPage{std::move(page)};
}
ToolbarAction ToolbarAction::duplicateCanvasPage(canvas::Page page) {
    return DuplicateCanvasPage{std::move(page)};
}
ToolbarAction ToolbarAction::deleteCanvasPage(canvas::Page page) {
    return DeleteCanvasPage{std::move(page)};
}
// The name passed in stays separate from page.name: the help text shows the page's own name, while
// the id carries the page id and the passed name.
ToolbarAction ToolbarAction::renameCanvasPage(canvas::Page page, std::string name) {
    return RenameCanvasPage{std::move(page), std::move(name)};
}
ToolbarAction ToolbarAction::moveCanvasPageUp(canvas::Page page) {
    return MoveCanvasPageUp{std::move(page)};
}
ToolbarAction ToolbarAction::moveCanvasPageDown(canvas::Page page) {
    return MoveCanvasPageDown{std::move(page)};
}

// Builds a text that starts with the kind of action and adds the values that set it apart. There
// is no catch-all handler, so a new payload type does not compile until it is given an id here. A
// popover's id contains its provider's address, so it holds only while that provider exists and
// must not be stored across runs.
std::string ToolbarAction::id() const {
    return std::visit(
        platform::Overloaded{
            [](const Generate& a) {
                std::string text = fmt::format("generate_{}_{}", caseName(a.operation), caseName(a.service));
                // Without a model id the text ends after the service; with "m1" it ends in "_m1".
                // The model name is left out to match operator==, which ignores it.
                if (a.modelId) text += "_" + *a.modelId;
                return text;
            },
            [](const TolmsGenerate& a) { return "tolmsGenerate_" + a.model.id; },
            [](const SetToggleOption& a) {
                // The value is part of the id, so the two segments of a toggle differ:
                // "setToggleOption_fitPolicy_true" and "setToggleOption_fitPolicy_false".
                return fmt::format("setToggleOption_{}_{}", caseName(a.option), a.value ? "true" : "false");
            },
            [](const Popover& a) { return fmt::format("popover_{}", static_cast<const void*>(a.provider.get())); },
            [](const SetAspectRatio& a) { return fmt::format("setAspectRatio_{}", caseName(a.ratio)); },
            [](const SetBackgroundMode& a) { return fmt::format("setBackgroundMode_{}", platform::rawValue(a.mode)); },
            [](const Settings& a) {
                return a.tab ? fmt::format("settings_{}", platform::rawValue(*a.tab)) : std::string("settings");
            },
            [](const SelectCanvasTool& a) { return fmt::format("selectCanvasTool_{}", caseName(a.tool)); },
            [](const SelectGeoShape& a) { return fmt::format("selectGeoShape_{}", caseName(a.shape)); },
            [](const SelectColor& a) { return fmt::format("selectColor_{}", platform::rawValue(a.color)); },
            [](const SelectCanvasPage& a) { return "selectCanvasPage_" + a.page.id; },
            [](const DuplicateCanvasPage& a) { return "duplicateCanvasPage_" + a.page.id; },
            [](const DeleteCanvasPage& a) { return "deleteCanvasPage_" + a.page.id; },
            [](const RenameCanvasPage& a) { return "renameCanvasPage_" + a.page.id + "_" + a.name; },
            [](const MoveCanvasPageUp& a) { return "moveCanvasPageUp_" + a.page.id; },
            [](const MoveCanvasPageDown& a) { return "moveCanvasPageDown_" + a.page.id; },
            [](const Export&) { return std::string("export"); },
            [](const Sidebar&) { return std::string("sidebar"); },
            [](const InsertMedia&) { return std::string("insertMedia"); },
            [](const CreateCanvasPage&) { return std::string("createCanvasPage"); },
            [](const Undo&) { return std::string("undo"); },
            [](const Redo&) { return std::string("redo"); },
            [](const ZoomIn&) { return std::string("zoomIn"); },
            [](const ZoomOut&) { return std::string("zoomOut"); },
            [](const ZoomToFit&) { return std::string("zoomToFit"); },
            [](const PauseAllVideos&) { return std::string("pauseAllVideos"); },
        },
        value_);
}

// Ends in a catch-all handler, unlike id and helpText: a new payload type compiles and answers
// nullopt until a handler is added above. The handlers for named types win over the generic one in
// overload resolution. All declare Result as return type, since std::visit needs one common type
// and the literals and nullopt would otherwise differ.
std::optional<std::string> ToolbarAction::accessibilityIdentifier() const {
    using Result = std::optional<std::string>;
    return std::visit(
        platform::Overloaded{
            [](const Generate& a) -> Result { return generateAccessibilityIdentifier(a.operation, a.service); },
            [](const SetToggleOption& a) -> Result {
                // The value is ignored, so both segments of a toggle answer the same text, equal
                // to that of ToggleButtonModel::accessibilityIdentifier. The two places must be
                // changed together.
                return a.option == ToggleOption::resolution ? "toolbar.resolutionToggle" : "toolbar.fitPolicyToggle";
            },
            [](const Popover& a) -> Result { return popoverAccessibilityIdentifier(a.provider->popoverKind()); },
            [](const Settings& a) -> Result {
                // Comparing an empty optional with a tab gives false, so an action without a tab
                // passes all three tests and ends at "toolbar.settings", as does any other tab.
                if (a.tab == SettingsTab::openai) return "toolbar.enterAPIKey.openai";
                if (a.tab == SettingsTab::google) return "toolbar.enterAPIKey.google";
                if (a.tab == SettingsTab::runway) return "toolbar.enterAPIKey.runway";
                return "toolbar.settings";
            },
            [](const SelectCanvasTool& a) -> Result {
                switch (a.tool) {
                    case CanvasTool::pointer:
                        return "toolbar.tool.pointer";
                    case CanvasTool::text:
                        return "toolbar.tool.text";
                    case CanvasTool::marker:
                        return "toolbar.tool.marker";
                    // The remaining tools have no identifier, although toolHelpText does have a
                    // text for them.
                    default:
                        return std::nullopt;
                }
            },
            [](const Export&) -> Result { return "toolbar.export"; },
            [](const Sidebar&) -> Result { return "toolbar.toggleSidebar"; },
            [](const InsertMedia&) -> Result { return "toolbar.insertMedia"; },
            [](const ZoomIn&) -> Result { return "toolbar.zoomIn"; },
            [](const ZoomOut&) -> Result { return "toolbar.zoomOut"; },
            [](const ZoomToFit&) -> Result { return "toolbar.zoomToFit"; },
            [](const PauseAllVideos&) -> Result { return "toolbar.playPause"; },
            [](const auto&) -> Result { return std::nullopt; },
        },
        value_);
}

// Like id, this has no catch-all, so a new payload type must be given a text before it compiles.
// The literals are wrapped in std::string because std::visit needs the same return type from every
// handler. A popover's text is asked from its provider on each call and so follows the current
// choice, while page texts use the name stored in the action's own copy of the page.
std::string ToolbarAction::helpText() const {
    return std::visit(
        platform::Overloaded{
            [](const Generate& a) { return generateHelpText(a.operation, a.service); },
            [](const TolmsGenerate& a) { return "Generate with " + a.model.name; },
            [](const SetToggleOption& a) {
                // The first branch covers resolution, and whatever is left is worded as the fit
                // policy; a third option would need a branch of its own.
                if (a.option == ToggleOption::resolution) {
                    return std::string(a.value ? "High resolution output" : "Low resolution output (faster)");
                }
                return std::string(a.value ? "Fit image within frame" : "Fill frame with image");
            },
            [](const Popover& a) { return a.provider->popoverButtonLabel(); },
            [](const SetAspectRatio& a) {
                // The ratio's text is its label ("Square", "4:5").
                return fmt::format("Set aspect ratio to {}", platform::rawValue(a.ratio));
            },
            [](const SetBackgroundMode& a) {
                // Only the first letter is raised: a raw value of "black" would read "Black
                // background".
                return fmt::format("{} background", capitalized(platform::rawValue(a.mode)));
            },
            [](const Settings&) { return std::string("Settings"); },
            [](const SelectCanvasTool& a) { return std::string(toolHelpText(a.tool)); },
            [](const SelectGeoShape& a) { return shapeHelpText(a.shape); },
            [](const SelectColor& a) { return capitalized(platform::rawValue(a.color)); },
            [](const SelectCanvasPage& a) { return "Switch to " + a.page.name; },
            [](const DuplicateCanvasPage& a) { return "Duplicate " + a.page.name; },
            [](const DeleteCanvasPage& a) { return "Delete " + a.page.name; },
            [](const RenameCanvasPage& a) { return "Rename " + a.page.name; },
            [](const MoveCanvasPageUp& a) { return "Move " + a.page.name + " up"; },
            [](const MoveCanvasPageDown& a) { return "Move " + a.page.name + " down"; },
            [](const Export&) { return std::string("Export selected items"); },
            [](const Sidebar&) { return std::string("Toggle sidebar"); },
            [](const InsertMedia&) { return std::string("Insert image or video"); },
            [](const CreateCanvasPage&) { return std::string("Create new canvas page"); },
            [](const Undo&) { return std::string("Undo (⌘Z)"); },
            [](const Redo&) { return std::string("Redo (⌘⇧Z)"); },
            [](const ZoomIn&) { return std::string("Zoom in"); },
            [](const ZoomOut&) { return std::string("Zoom out"); },
            [](const ZoomToFit&) { return std::string("Zoom to fit all content"); },
            [](const PauseAllVideos&) { return std::string("Play/pause all videos"); },
        },
        value_);
}

// Compares the kind first, then the payload by a rule chosen for its type at compile time. An
// action counts as equal to another only when both would do the same thing, whatever their display
// data says in the Generate case.
bool operator==(const ToolbarAction& a, const ToolbarAction& b) {
    // Guards the std::get below, which throws when b holds another alternative than a.
    if (a.value_.index() != b.value_.index()) return false;
    return std::visit(
        [&b]<class Payload>(const Payload& left) {
            const Payload& right = std::get<Payload>(b.value_);
            // The model name is left out: two actions with the same operation, service and model
            // id are equal even if one has no name. Including it would break the match with the
            // hash, as the id does not contain it.
            if constexpr (std::is_same_v<Payload, ToolbarAction::Generate>) {
                return left.operation == right.operation && left.service == right.service &&
                       left.modelId == right.modelId;
            } else if constexpr (std::is_same_v<Payload, ToolbarAction::Popover>) {
                // Compares identity, not content: two providers of the same kind are different
                // popovers, in line with the address in the id.
                return left.provider.get() == right.provider.get();
            } else if constexpr (std::is_empty_v<Payload>) {
                // A payload without fields, such as Undo, has nothing to compare once the kinds
                // match, and so needs no operator== of its own.
                return true;
            } else {
                // Falls back on the payload's own operator==, which a new payload with fields has
                // to provide.
                return left == right;
            }
        },
        a.value_);
}

}  // namespace tamsel::ui

// Combines id, name and the video flag, so these should be values that the type's equality
// compares too; otherwise equal models could hash differently.
std::size_t std::hash<tamsel::ui::TolmsModelReference>::operator()(
    const tamsel::ui::TolmsModelReference& model) const noexcept {
    std::size_t seed = std::hash<std::string>()(model.id);
    // The added constant and the shifted seed make the order of the two strings matter. With a
    // plain exclusive or, a model whose id equals its name would lose both, as the two hashes
    // would cancel to 0.
    seed ^= std::hash<std::string>()(model.name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    // The flag is 0 or 1, so two models that differ in nothing else get hashes that differ in the
    // lowest bit.
    return seed ^ static_cast<std::size_t>(model.isVideo);
}

// Hashing the id keeps the rule that equal actions have equal hashes: two Generate actions that
// differ only in model name are equal and share an id. The reverse need not hold: unequal actions
// may share an id, and a hash container then separates them with operator==. Each call builds the
// id string, so hashing costs an allocation for longer ids and may throw, which is why it is not
// noexcept.
std::size_t std::hash<tamsel::ui::ToolbarAction>::operator()(const tamsel::ui::ToolbarAction& action) const {
    return std::hash<std::string>()(action.id());
}
