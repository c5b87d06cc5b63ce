/*
 * Wires the WaveSpeed models of the catalogue to a popover: a choice goes to the handler, and its
 * report then closes the popover through the provider.
 */
#include "ui/toolbar/wavespeed_popover.hpp"

namespace tamsel::ui {

WaveSpeedPopoverView::WaveSpeedPopoverView(ToolbarPopoverBindings bindings, const ModelCatalogue& catalogue)
    : content_(waveSpeedPopoverModel(catalogue), std::move(bindings), "toolbar.waveSpeedPopover") {}

WaveSpeedPopoverProvider::WaveSpeedPopoverProvider(ToolbarActionHandler& handler_) : handler(handler_) {}

platform::ui::AppIcon WaveSpeedPopoverProvider::popoverButtonIcon() const {
    return platform::ui::AppIcon{platform::ui::AppIcon::Case::waveSpeed,
                                 platform::ui::IconAccessibility::label("WaveSpeed")};
}

std::unique_ptr<ToolbarPopoverViewProtocol> WaveSpeedPopoverProvider::makePopoverView() {
    // Each call builds a new view from the handler's catalogue. The view's bindings refer to this
    // provider and its handler, so both must outlive it.
    return std::make_unique<WaveSpeedPopoverView>(
        ToolbarPopoverBindings::of(*this, handler, closePopoverOnHandledAction(*this)), handler.modelCatalogue());
}

}  // namespace tamsel::ui
