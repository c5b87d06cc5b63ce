/*
 * Turns a toolbar action into what its button shows: icon, title, colours and selected state, each
 * found by visiting the action's variant. Selection is read from the handler on every call and
 * nothing is cached, so a widget has to ask again after a change. The button style then picks
 * label and fill colours from its state flags in a fixed order of precedence. The rest is popover
 * geometry, the relay of window clicks to a popover, and the size of a device pixel. Lookup tables
 * are indexed by enumerator value, so their order has to follow the enums.
 */
#include "ui/toolbar/toolbar_button_model.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/overloaded.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;
using platform::ui::AppIcon;
using Icon = AppIcon::Case;
using records::APIService;
using records::RuckOperation;
using Kind = RuckOperation::Kind;

AppIcon labelled(Icon icon, std::string text) {
    return AppIcon{icon, platform::ui::IconAccessibility::label(std::move(text))};
}

// N is deduced from the table, but the index is not checked: `value` must be below N. The result
// points at a string literal, so it stays valid for the whole run.
template <class E, std::size_t N>
const char* pick(E value, const std::array<const char*, N>& texts) {
    return texts[static_cast<std::size_t>(value)];
}

// The text and icon tables are read with the same index, so a new ratio needs an entry at the same
// place in both. If the size is raised without adding a text, the last entry is a null pointer,
// and building a string from it is undefined.
constexpr std::array<const char*, 7> kRatioTexts{"1:1", "9:16", "16:9", "21:9", "4:5", "3:4", "4:3"};
constexpr std::array<Icon, 7> kRatioIcons{Icon::one_to_one,        Icon::nine_to_sixteen, Icon::sixteen_to_nine,
                                          Icon::twentyone_to_nine, Icon::four_to_five,    Icon::three_to_four,
                                          Icon::four_to_three};
constexpr std::array<const char*, 12> kToolTexts{"Pointer", "Hand", "Text",   "Marker", "Arrow",     "Line",
                                                 "Frame",   "Note", "Eraser", "Laser",  "Highlight", "Shapes"};
// Several tools share the circle, so their accessibility text is what tells them apart.
constexpr std::array<Icon, 12> kToolIcons{Icon::pointer, Icon::circle, Icon::textfield, Icon::marker,
                                          Icon::circle,  Icon::line,   Icon::circle,    Icon::circle,
                                          Icon::circle,  Icon::circle, Icon::circle,    Icon::shapes};
constexpr std::array<const char*, 18> kShapeTexts{
    "Rectangle", "Ellipse",   "Triangle",    "Diamond",    "Pentagon", "Hexagon",    "Octagon", "Star",      "Rhombus",
    "Cloud",     "Trapezoid", "Arrow Right", "Arrow Left", "Arrow Up", "Arrow Down", "X Box",   "Check Box", "Heart"};
// Runs parallel to kShapeTexts: index 11, for instance, gives "Arrow Right" there and
// Icon::arrow_right here.
constexpr std::array<Icon, 18> kShapeIcons{
    Icon::rectangle,  Icon::ellipse,  Icon::triangle,   Icon::diamond, Icon::pentagon,  Icon::hexagon,
    Icon::octagon,    Icon::star,     Icon::rhombus,    Icon::cloud,   Icon::trapezoid, Icon::arrow_right,
    Icon::arrow_left, Icon::arrow_up, Icon::arrow_down, Icon::x_box,   Icon::check_box, Icon::heart};
constexpr std::array<const char*, 6> kColorTexts{"Black", "White", "Blue", "Green", "Red", "Yellow"};
// The system's named colours, in the order of CanvasColor.
constexpr std::array<const char*, 6> kSystemColors{"#000000", "#FFFFFF", "#007AFF", "#34C759", "#FF3B30", "#FFCC00"};

// The service matters for two kinds only. Gemini's video icon is the one with references, which
// leaves the plain video icon for its transition; other services use the plain icon for video and
// `videos` for a transition.
AppIcon generateIcon(const ToolbarAction::Generate& g) {
    switch (g.operation.kind()) {
        case Kind::generateText:
            return labelled(Icon::text, "Generate text");
        case Kind::generateImage:
            return labelled(Icon::image, "Generate image");
        case Kind::generateVideo:
            return g.service == APIService::gemini
                       ? labelled(Icon::videoWithReferences, "Generate video with references")
                       : labelled(Icon::video, "Generate video");
        case Kind::generateTransition:
            return labelled(g.service == APIService::gemini ? Icon::video : Icon::videos, "Generate transition");
        case Kind::screenshot:
            return labelled(Icon::screen_capture, "Capture");
        case Kind::compose:
            return labelled(Icon::circle, "Compose");
    }
    // Reached only by a kind that no case names; it gives a circle with an empty label.
    return labelled(Icon::circle, "");
}

}  // namespace

GdkRGBA ToolbarFill::rgba() const {
    return AppStyle::withOpacity(AppStyle::color(hex), opacity);
}

// The offset leads away from the toolbar's edge: 48 down from the button's top for a top toolbar,
// 48 up from its bottom for a bottom one, and 48 to the right for a leading one.
PopoverPlacement popoverPlacement(ToolbarPosition position) {
    switch (position) {
        case ToolbarPosition::top:
            return {false, 0, 48};
        case ToolbarPosition::bottom:
            return {true, 0, -48};
        case ToolbarPosition::leading:
            return {false, 48, 0};
    }
    return {};
}

// Finds the anchored edge, then the height that fits on that side, then shifts the result into the
// layer. Take a bottom anchor with y 700 and height 40, dy -48, and a layer 760 high: the edge is
// 692 and the room 684. A natural height of 300 is kept and y becomes 392; a natural height of 900
// with a minimum of 200 is cut to 684 and y becomes 8.
WindowRect popoverFrame(const PopoverPlacement& placement, const WindowRect& anchor, double layerWidth,
                        double layerHeight, double naturalWidth, double minimumHeight, double naturalHeight) {
    // The anchor point: the popover's bottom edge for a bottom anchor, its top edge otherwise.
    const double edge = placement.anchorAtBottom ? anchor.y + anchor.height + placement.dy : anchor.y + placement.dy;
    // A popover bounded by the room keeps a margin from the layer's edge, so its shadow shows there.
    constexpr double kEdgeMargin = 8;
    // An edge closer than the margin gives no room instead of a negative amount. The max() keeps
    // the upper bound at or above the lower one, which std::clamp requires.
    const double room = std::clamp((placement.anchorAtBottom ? edge : layerHeight - edge) - kEdgeMargin, 0.0,
                                   std::max(0.0, layerHeight));
    // The minimum is applied last and so beats the room: with room 100 and minimum 200 the height
    // is 200, and the clamp on y below has to bring the popover back into the layer.
    const double height = std::max(minimumHeight, std::min(naturalHeight, room));
    // In a layer 800 wide, a popover 300 wide anchored at 600 moves left to 500. One wider than
    // the layer starts at 0 and runs past the right edge.
    const double x = std::clamp(anchor.x + placement.dx, 0.0, std::max(0.0, layerWidth - naturalWidth));
    // A bottom anchor at edge 108 with height 200 would start at -92; it is moved to 0 and then
    // reaches below its anchor point.
    const double y =
        std::clamp(placement.anchorAtBottom ? edge - height : edge, 0.0, std::max(0.0, layerHeight - height));
    return WindowRect{x, y, naturalWidth, height};
}

const AppStyle::ButtonColors& toolbarBaseColors() {
    // Built once, on the first call, so the returned reference stays valid for callers that keep
    // it.
    static const AppStyle::ButtonColors colors{AppStyle::color("#000000"), AppStyle::color("#FFFFFF"),
                                               AppStyle::color("#000000"), AppStyle::color("#999999")};
    return colors;
}

// There is no catch-all lambda, so a new action type does not compile until it has an icon here. A
// popover action must hold a provider, because it is dereferenced without a check.
AppIcon buttonIcon(const ToolbarAction& action) {
    using A = ToolbarAction;
    return std::visit(
        platform::Overloaded{
            [](const A::Generate& a) { return generateIcon(a); },
            [](const A::TolmsGenerate& a) {
                return labelled(a.model.isVideo ? Icon::video : Icon::image, "Generate " + a.model.name);
            },
            [](const A::SetToggleOption& a) {
                if (a.option == records::ToggleOption::resolution)
                    return a.value ? labelled(Icon::hifi, "High fi") : labelled(Icon::lofi, "Low fi");
                return a.value ? labelled(Icon::fit, "Fit") : labelled(Icon::fill, "Fill");
            },
            [](const A::Popover& a) { return a.provider->popoverButtonIcon(); },
            [](const A::SetAspectRatio& a) {
                // The same enumerator indexes both tables, which keeps icon and text in step.
                return labelled(kRatioIcons[static_cast<std::size_t>(a.ratio)], pick(a.ratio, kRatioTexts));
            },
            [](const A::SetBackgroundMode& a) {
                using M = records::PreprocessingBackgroundMode;
                // White leaves the switch and shares the return below with values no case names,
                // so every path returns an icon.
                switch (a.mode) {
                    case M::transparent:
                        return labelled(Icon::transparent_background, "Transparent background");
                    case M::black:
                        return labelled(Icon::black_background, "Black background");
                    case M::white:
                        break;
                }
                return labelled(Icon::white_background, "White background");
            },
            [](const A::Settings&) { return labelled(Icon::settings, "Open settings"); },
            [](const A::SelectCanvasTool& a) {
                return labelled(kToolIcons[static_cast<std::size_t>(a.tool)], pick(a.tool, kToolTexts));
            },
            [](const A::SelectGeoShape& a) {
                return labelled(kShapeIcons[static_cast<std::size_t>(a.shape)], pick(a.shape, kShapeTexts));
            },
            [](const A::SelectColor& a) {
                // White gets an outlined square where the other colours get a filled one;
                // buttonLabelIcon() swaps it while the swatch is selected.
                return labelled(a.color == canvas::CanvasColor::white ? Icon::square : Icon::square_fill,
                                pick(a.color, kColorTexts));
            },
            [](const A::SelectCanvasPage&) { return labelled(Icon::circle, "Select canvas page"); },
            [](const A::DuplicateCanvasPage&) { return labelled(Icon::circle, "Duplicate canvas page"); },
            [](const A::DeleteCanvasPage&) { return labelled(Icon::circle, "Delete canvas page"); },
            [](const A::RenameCanvasPage&) { return labelled(Icon::circle, "Rename canvas page"); },
            [](const A::MoveCanvasPageUp&) { return labelled(Icon::arrow_up, "Move page up"); },
            [](const A::MoveCanvasPageDown&) { return labelled(Icon::arrow_down, "Move page down"); },
            [](const A::Export&) { return labelled(Icon::export_, "Export"); },
            [](const A::Sidebar&) { return labelled(Icon::sidebar, "Toggle sidebar"); },
            [](const A::InsertMedia&) { return labelled(Icon::add_media, "Insert media"); },
            [](const A::CreateCanvasPage&) { return labelled(Icon::circle, "Create canvas page"); },
            [](const A::Undo&) { return labelled(Icon::undo, "Undo"); },
            [](const A::Redo&) { return labelled(Icon::redo, "Redo"); },
            [](const A::ZoomIn&) { return labelled(Icon::zoom_in, "Zoom in"); },
            [](const A::ZoomOut&) { return labelled(Icon::zoom_out, "Zoom out"); },
            [](const A::ZoomToFit&) { return labelled(Icon::zoom_fit, "Zoom to fit"); },
            [](const A::PauseAllVideos&) { return labelled(Icon::pause_all_videos, "Pause all videos"); },
        },
        action.value());
}

// The generic lambda at the end takes the types not listed before it, since an exact non-template
// overload wins over a template. A new action type therefore compiles here without a title of its
// own and uses the text from buttonIcon().
std::string buttonTitle(const ToolbarAction& action) {
    using A = ToolbarAction;
    return std::visit(platform::Overloaded{
                          [](const A::Generate& a) -> std::string {
                              // A model name, when present, replaces the name of the operation.
                              if (a.modelName) return *a.modelName;
                              switch (a.operation.kind()) {
                                  case Kind::generateTransition:
                                      return "Transition";
                                  case Kind::generateText:
                                      return "Text";
                                  case Kind::generateImage:
                                      return "Image";
                                  case Kind::generateVideo:
                                      return "Video";
                                  case Kind::screenshot:
                                      return "Capture";
                                  case Kind::compose:
                                      return "Compose";
                              }
                              return {};
                          },
                          [](const A::TolmsGenerate& a) { return a.model.name; },
                          [](const A::SetToggleOption& a) -> std::string {
                              if (a.option == records::ToggleOption::resolution) return a.value ? "HiFi" : "LoFi";
                              return a.value ? "Fit" : "Fill";
                          },
                          [](const A::Popover& a) { return a.provider->popoverButtonLabel(); },
                          [](const A::SetAspectRatio& a) { return std::string(pick(a.ratio, kRatioTexts)); },
                          [](const A::SetBackgroundMode& a) -> std::string {
                              using M = records::PreprocessingBackgroundMode;
                              return a.mode == M::transparent ? "Transparent" : a.mode == M::black ? "Black" : "White";
                          },
                          [](const A::SelectCanvasPage& a) { return "Select " + a.page.name; },
                          [](const A::DuplicateCanvasPage& a) { return "Duplicate " + a.page.name; },
                          [](const A::DeleteCanvasPage& a) { return "Delete " + a.page.name; },
                          [](const A::RenameCanvasPage& a) { return "Rename " + a.page.name + " to " + a.name; },
                          [](const A::MoveCanvasPageUp& a) { return "Move " + a.page.name + " up"; },
                          [](const A::MoveCanvasPageDown& a) { return "Move " + a.page.name + " down"; },
                          // The rest read as their icon's accessibility text.
                          [&action](const auto&) { return buttonIcon(action).accessibility.text; },
                      },
                      action.value());
}

GdkRGBA systemColor(canvas::CanvasColor color) {
    return AppStyle::color(kSystemColors[static_cast<std::size_t>(color)]);
}

// A popover's tint replaces the first three colours and a swatch supplies its own; the disabled
// colour comes from `base` either way, so disabled buttons look alike.
AppStyle::ButtonColors buttonColors(const ToolbarAction& action, const AppStyle::ButtonColors& base) {
    if (const auto* popover = action.as<ToolbarAction::Popover>()) {
        const std::optional<GdkRGBA> tint = popover->provider->iconColorOverride();
        if (!tint) return base;
        return {*tint, *tint, *tint, base.disabled};
    }
    if (const auto* swatch = action.as<ToolbarAction::SelectColor>()) {
        const GdkRGBA system = systemColor(swatch->color);
        // The usual button fill is white, so a white swatch drawn in its own colour would vanish;
        // black stands in for it except in the second slot, which keeps the true colour.
        const GdkRGBA shown = swatch->color == canvas::CanvasColor::white ? AppStyle::color("#000000") : system;
        return {shown, system, shown, base.disabled};
    }
    return base;
}

bool isSelected(const ToolbarAction& action, const ToolbarActionHandler& handler) {
    using A = ToolbarAction;
    // May be empty when no tool is current. Comparing an empty optional with a tool gives false,
    // so nothing below needs a separate check.
    const std::optional<canvas::CanvasTool> tool = handler.currentTool().get();
    return std::visit(platform::Overloaded{
                          [&](const A::Popover& a) {
                              // A popover button counts as selected when the action it runs on
                              // opening would pick the tool that is already current. Without such
                              // an action, or with one of another type, it is never selected.
                              const std::optional<ToolbarAction> onShow = a.provider->onShowAction();
                              const auto* select = onShow ? onShow->as<A::SelectCanvasTool>() : nullptr;
                              return select != nullptr && tool == select->tool;
                          },
                          [&](const A::SetAspectRatio& a) {
                              return handler.mediaChoices().selectedAspectRatio().get() == a.ratio;
                          },
                          [&](const A::SetBackgroundMode& a) {
                              return handler.mediaChoices().selectedBackgroundMode().get() == a.mode;
                          },
                          [&](const A::SelectCanvasTool& a) { return tool == a.tool; },
                          [&](const A::SelectGeoShape& a) {
                              // The tool is checked as well, so that a remembered shape is not
                              // marked while another tool is in use.
                              return tool == canvas::CanvasTool::shapes && handler.currentGeoShape().get() == a.shape;
                          },
                          [&](const A::SelectColor& a) { return handler.currentColor().get() == a.color; },
                          [](const auto&) { return false; },
                      },
                      action.value());
}

AppIcon buttonLabelIcon(const ToolbarAction& action, const ToolbarActionHandler& handler) {
    const auto* swatch = action.as<ToolbarAction::SelectColor>();
    // The selection is looked up last, so the handler is only asked for white swatches.
    if (swatch != nullptr && swatch->color == canvas::CanvasColor::white && isSelected(action, handler))
        return labelled(Icon::square_fill, "White");
    return buttonIcon(action);
}

// Disabled comes first, then selected, then open. The button of an open popover whose tool is
// current therefore keeps the selected colour, and an open one that is not selected borrows the
// pressed colour.
GdkRGBA ToolbarButtonStyle::labelColor(bool isEnabled) const {
    if (!isEnabled) return buttonColors.disabled;
    if (isSelected) return buttonColors.selected;
    if (isOpen) return buttonColors.pressed;
    return buttonColors.enabled;
}

// The first matching state wins. A button both highlighted and selected keeps the orange fill, at
// opacity 0.8 while pressed; a selected one turns from blue to grey while pressed. Disabled hides
// all of these.
ToolbarFill ToolbarButtonStyle::background(bool isEnabled, bool isPressed) const {
    if (!isEnabled) return {"#FFFFFF", 1};
    if (isHighlighted) return {"#E64F03", isPressed ? 0.8 : 1};
    if (isSelected) return isPressed ? ToolbarFill{"#EDEDED", 1} : ToolbarFill{"#2158FF", 1};
    if (isOpen || isPressed) return {"#EDEDED", 1};
    return {"#FFFFFF", 1};
}

// The callback captures `this`, so the tracker has to stay at its address while subscribed.
// `subscription_` is declared last: the members receive() uses exist before it starts, and it is
// destroyed before they are.
PopoverBoundsTracker::PopoverBoundsTracker(WindowInteractions& windowInteractions,
                                           WindowInteractions& popoverInteractions)
    : popoverInteractions_(popoverInteractions),
      subscription_(windowInteractions.subscribe([this](const auto& point) { receive(point); })) {}

void PopoverBoundsTracker::receive(const std::optional<platform::ui::WindowPoint>& point) {
    // Handled before the bounds are looked at, so this value gets through even when no frame has
    // been set.
    if (!point) {
        popoverInteractions_.send(std::nullopt);
        return;
    }
    if (!buttonBounds_) {
        logger_.error(
            "⚠️ WARNING - Popover toolbar button received window interaction, but buttonBounds is unexpectedly "
            "nil");
        return;
    }
    // For a button from x 100 with width 40, a click at 139 within its height is held back here,
    // while one at 140 is passed on.
    if (buttonBounds_->contains(*point)) return;
    popoverInteractions_.send(point);
}

double devicePixel(std::optional<double> surfaceScale) {
    // A scale of zero or less is treated like a missing one, which also keeps the division below
    // from dividing by zero.
    if (!surfaceScale || *surfaceScale <= 0) return 0.5;
    // Scale 1 gives 1 and scale 2 gives 0.5, so a denser surface lets smaller width changes
    // through the gate.
    return 1.0 / *surfaceScale;
}

}  // namespace tamsel::ui
