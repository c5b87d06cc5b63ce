#pragma once

// The Wavespeed button's popover: the provider library's models that the Wavespeed service runs,
// from the model catalogue, each starting a library generation with that model through the
// handler. The popover closes once a model has been chosen.

#include <memory>
#include <string>

#include "ui/toolbar/popover_contents.hpp"
#include "ui/toolbar/toolbar_popover_view.hpp"

namespace tamsel::ui {

class WaveSpeedPopoverView : public ToolbarPopoverViewProtocol {
public:
    WaveSpeedPopoverView(ToolbarPopoverBindings bindings, const ModelCatalogue& catalogue);
    Gtk::Widget& widget() override { return content_.widget(); }
    ToolbarPopoverView& content() { return content_; }

private:
    ToolbarPopoverView content_;
};

class WaveSpeedPopoverProvider : public ToolbarPopoverProvider {
public:
    explicit WaveSpeedPopoverProvider(ToolbarActionHandler& handler);

    platform::ui::AppIcon popoverButtonIcon() const override;
    std::string popoverButtonLabel() const override { return "WaveSpeed"; }
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override;

    ToolbarActionHandler& handler;
};

}  // namespace tamsel::ui
