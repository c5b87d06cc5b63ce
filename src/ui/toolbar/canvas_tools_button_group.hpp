#pragma once

// The side toolbar's column of drawing controls: pointer, text and marker tools, a shapes button
// with a popover of shapes, a colour button with a popover of colours, insert media and the
// screenshot button. Until the colour popover has been opened once in the open collection, the
// colour button shows a neutral eyedropper as a hint; from then on it shows the current colour.

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/toolbar/settings_button_group.hpp"
#include "ui/toolbar/toolbar_button_group.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

// Opening the shapes popover through perform() also switches the canvas to the shape tool.
class GeoShapePopoverProvider : public ToolbarPopoverProvider {
public:
    explicit GeoShapePopoverProvider(ToolbarActionHandler& handler) : handler_(handler) {}

    ToolbarPopoverKind popoverKind() const override { return ToolbarPopoverKind::geoShape; }
    platform::ui::AppIcon popoverButtonIcon() const override;
    std::string popoverButtonLabel() const override { return "Shapes"; }
    std::optional<ToolbarAction> onShowAction() const override;
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override;

private:
    ToolbarActionHandler& handler_;
};

// Opening the colour popover marks its hint seen for the open collection.
class ColorPickerPopoverProvider : public ToolbarPopoverProvider {
public:
    ColorPickerPopoverProvider(ToolbarActionHandler& handler, std::unique_ptr<CollectionFeatureDiscoveryState> hint);
    ~ColorPickerPopoverProvider() override;

    ToolbarPopoverKind popoverKind() const override { return ToolbarPopoverKind::colorPicker; }
    platform::ui::AppIcon popoverButtonIcon() const override;
    std::string popoverButtonLabel() const override { return "Color"; }
    std::optional<GdkRGBA> iconColorOverride() const override;
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override;

    CollectionFeatureDiscoveryState& iconDiscoveryState() const { return *iconDiscoveryState_; }

private:
    bool hintSeen() const { return iconDiscoveryState_->status() == FeatureDiscoveryStatus::seen; }

    ToolbarActionHandler& handler_;
    std::unique_ptr<CollectionFeatureDiscoveryState> iconDiscoveryState_;
    sigc::connection opened_;
};

// The seven buttons, in order: pointer, text, marker, shapes, colour, insert media, screenshot.
VerticalToolbarButtonGroupViewModel canvasToolsButtonGroupViewModel(
    const std::shared_ptr<GeoShapePopoverProvider>& shapes, const std::shared_ptr<ColorPickerPopoverProvider>& colors);

class CanvasToolsButtonGroup : public Gtk::Box {
public:
    CanvasToolsButtonGroup(ToolbarActionHandler& handler, const ToolbarEnvironment& environment);
    ~CanvasToolsButtonGroup() override;

    const std::shared_ptr<GeoShapePopoverProvider>& geoShapeProvider() const { return shapes_; }
    const std::shared_ptr<ColorPickerPopoverProvider>& colorPickerProvider() const { return colors_; }
    const std::vector<ToolbarButton*>& buttons() const { return buttons_; }
    // Reads the handler again, the selection's shapes and whether a screenshot can be taken too.
    void refresh();

private:
    std::shared_ptr<GeoShapePopoverProvider> shapes_;
    std::shared_ptr<ColorPickerPopoverProvider> colors_;
    std::vector<ToolbarButton*> buttons_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
