/*
 * Builds the column of canvas tools and the two providers behind its popover buttons. The group
 * makes the providers first, hands them to the button view model as shared pointers and keeps its
 * own references. The colour button's look depends on the handler's current colour and on the
 * hint's status: showing the popover sets the status to seen, and a status change makes the group
 * refresh its buttons.
 */
#include "ui/toolbar/canvas_tools_button_group.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"
#include "platform/ui/app_style.hpp"
#include "ui/toolbar/popover_views.hpp"

namespace tamsel::ui {

namespace {

using platform::ui::AppIcon;
using platform::ui::IconAccessibility;
using Icon = AppIcon::Case;
using canvas::CanvasColor;
using canvas::CanvasTool;

AppIcon labelled(Icon icon, std::string text) {
    return AppIcon{icon, IconAccessibility::label(std::move(text))};
}

}  // namespace

AppIcon GeoShapePopoverProvider::popoverButtonIcon() const {
    return labelled(Icon::shapes, "Choose shape");
}

std::optional<ToolbarAction> GeoShapePopoverProvider::onShowAction() const {
    return ToolbarAction::selectCanvasTool(CanvasTool::shapes);
}

std::unique_ptr<ToolbarPopoverViewProtocol> GeoShapePopoverProvider::makePopoverView() {
    return std::make_unique<GeoShapePopoverView>(
        ToolbarPopoverBindings::of(*this, handler_, closePopoverOnHandledAction(*this)));
}

ColorPickerPopoverProvider::ColorPickerPopoverProvider(ToolbarActionHandler& handler,
                                                       std::unique_ptr<CollectionFeatureDiscoveryState> hint)
    : handler_(handler), iconDiscoveryState_(std::move(hint)) {
    opened_ = showPopover.changed().connect([this](bool shown) {
        // Only opening counts; the false reported on closing leaves the status as it is.
        if (shown) iconDiscoveryState_->setStatus(FeatureDiscoveryStatus::seen);
    });
}

ColorPickerPopoverProvider::~ColorPickerPopoverProvider() {
    // showPopover belongs to the base class and outlives this class's members, so the handler,
    // which uses iconDiscoveryState_, must be cut off before they go.
    opened_.disconnect();
}

AppIcon ColorPickerPopoverProvider::popoverButtonIcon() const {
    const std::optional<CanvasColor> color = handler_.currentColor().get();
    // An unseen hint and a missing current colour both give the eyedropper; past this line the
    // colour can be dereferenced.
    if (!hintSeen() || !color) return labelled(Icon::eyedropper, "Choose color");
    const std::string label = "Choose color (currently " + std::string(platform::rawValue(*color)) + ")";
    return labelled(*color == CanvasColor::white ? Icon::square : Icon::square_fill, label);
}

std::optional<GdkRGBA> ColorPickerPopoverProvider::iconColorOverride() const {
    const std::optional<CanvasColor> color = handler_.currentColor().get();
    // The same test as in popoverButtonIcon(), so the eyedropper gets no override. The two
    // conditions must change together.
    if (!hintSeen() || !color) return std::nullopt;
    // White is drawn as a black outline: a white square would not show on the toolbar.
    if (*color == CanvasColor::white) return platform::ui::AppStyle::color("#000000");
    return systemColor(*color);
}

std::unique_ptr<ToolbarPopoverViewProtocol> ColorPickerPopoverProvider::makePopoverView() {
    return std::make_unique<ColorPickerPopoverView>(
        ToolbarPopoverBindings::of(*this, handler_, closePopoverOnHandledAction(*this)));
}

// The popover actions share the providers passed in, so the buttons work on the same objects that
// the group hands out through its accessors.
VerticalToolbarButtonGroupViewModel canvasToolsButtonGroupViewModel(
    const std::shared_ptr<GeoShapePopoverProvider>& shapes, const std::shared_ptr<ColorPickerPopoverProvider>& colors) {
    return VerticalToolbarButtonGroupViewModel{
        .buttonModels =
            {
                {ToolbarAction::selectCanvasTool(CanvasTool::pointer)},
                {ToolbarAction::selectCanvasTool(CanvasTool::text)},
                {ToolbarAction::selectCanvasTool(CanvasTool::marker)},
                {ToolbarAction::popover(shapes)},
                {ToolbarAction::popover(colors)},
                {ToolbarAction::insertMedia()},
                {ToolbarAction::generate(records::RuckOperation::screenshot(), records::APIService::screenshot)},
            },
        .toggleModels = {},
    };
}

CanvasToolsButtonGroup::CanvasToolsButtonGroup(ToolbarActionHandler& handler, const ToolbarEnvironment& environment)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    set_name("toolbar.canvasToolsGroup");
    shapes_ = std::make_shared<GeoShapePopoverProvider>(handler);
    auto hint = std::make_unique<CollectionFeatureDiscoveryState>(feature_key::colorPicker, environment.userDefaults);
    // Must come before the move below, which leaves hint empty.
    hint->followCurrentCollection(environment.currentCollectionId);
    colors_ = std::make_shared<ColorPickerPopoverProvider>(handler, std::move(hint));
    auto* group = Gtk::make_managed<VerticalToolbarButtonGroup>(canvasToolsButtonGroupViewModel(shapes_, colors_),
                                                                handler, ToolbarPosition::leading);
    // Plain pointers taken from the managed group, which this box holds as a child; buttons_ does
    // not own them.
    buttons_ = group->buttons();
    append(*group);
    // Another collection may have seen the hint or not: the colour button shows what it says.
    connections_.push_back(
        colors_->iconDiscoveryState().statusChanged().connect([this](FeatureDiscoveryStatus) { refresh(); }));
}

CanvasToolsButtonGroup::~CanvasToolsButtonGroup() {
    // The callback captures this, while the colour provider is shared and may outlive the group.
    // Left connected, a later status change would call refresh() on a destroyed object.
    for (sigc::connection& connection : connections_) connection.disconnect();
}

void CanvasToolsButtonGroup::refresh() {
    for (ToolbarButton* button : buttons_) button->refresh();
}

}  // namespace tamsel::ui
