#include "ui/toolbar/navigation_toolbar.hpp"

#include <algorithm>

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;
using platform::ui::AppIcon;
using platform::ui::FixedFont;
using platform::ui::FixedFontViewModifier;
using platform::ui::IconAccessibility;

}  // namespace

// Button contents

MediaButtonContent mediaButtonContent(canvas::MediaPlaybackMode mode) {
    const auto pause = [](const char* label) {
        return AppIcon{AppIcon::Case::pause_all_videos, IconAccessibility::label(label)};
    };
    const auto play = [](const char* label) {
        return AppIcon{AppIcon::Case::play_all_videos, IconAccessibility::label(label)};
    };
    switch (mode) {
        case canvas::MediaPlaybackMode::pauseAll:
            return {"Pause All", pause("Pause all media")};
        case canvas::MediaPlaybackMode::playAll:
            return {"Play All", play("Play all media")};
        case canvas::MediaPlaybackMode::pauseSelected:
            return {"Pause Selected", pause("Pause selected media")};
        case canvas::MediaPlaybackMode::playSelected:
            break;
    }
    return {"Play Selected", play("Play selected media")};
}

std::string exportButtonText(int selectedCount, int totalShapeCount) {
    return "Export (" + std::to_string(selectedCount >= 1 ? selectedCount : totalShapeCount) + ")";
}

// Zoom controls

PrincipalNavigationToolbarContent::PrincipalNavigationToolbarContent(ToolbarActionHandler& handler)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4),
      zoomOut_(ToolbarAction::zoomOut(), std::nullopt, handler),
      zoom_(handler),
      zoomIn_(ToolbarAction::zoomIn(), std::nullopt, handler),
      zoomToFit_(ToolbarAction::zoomToFit(), std::nullopt, handler) {
    set_name("toolbar.principal");
    set_valign(Gtk::Align::CENTER);
    append(zoomOut_);
    append(zoom_);
    append(zoomIn_);
    append(zoomToFit_);
}

void PrincipalNavigationToolbarContent::refresh() {
    zoomOut_.refresh();
    zoomIn_.refresh();
    zoomToFit_.refresh();
}

// The whole title bar

NavigationToolbarContent::NavigationToolbarContent(ToolbarActionHandler& handler,
                                                   CollectionMenuPresentationState& presentationState,
                                                   workspace::WorkspacePreferencesStore& preferencesStore,
                                                   canvas::CanvasStateModel& canvasState)
    : handler_(handler),
      canvasState_(canvasState),
      collectionMenu_(handler, presentationState, preferencesStore),
      canvasPageMenu_(handler),
      principal_(handler),
      settings_(ToolbarAction::settings(), std::nullopt, handler) {
    leading_.set_name("toolbar.navigation");
    leading_.set_valign(Gtk::Align::CENTER);
    leading_.append(collectionMenu_);
    // Between the collection and its page, as a path reads.
    auto* separator = Gtk::make_managed<platform::ui::AppIconView>(
        AppIcon{AppIcon::Case::chevron_right, IconAccessibility::decorative()});
    Gtk::Box& framedSeparator = separator->framed(6, 16);
    framedSeparator.set_size_request(6, 16);
    framedSeparator.set_margin_start(16);
    framedSeparator.set_margin_end(16);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(framedSeparator);
    AppStyle::setWidgetStyleSheet(*separator, "tamsel-navigation-separator", "* { color: #808080; }");
    leading_.append(framedSeparator);
    leading_.append(canvasPageMenu_);

    trailing_.set_name("toolbar.trailing");
    trailing_.set_valign(Gtk::Align::CENTER);
    trailing_.append(mediaSlot_);
    trailing_.append(exportSlot_);
    trailing_.append(settings_);

    rebuildMedia();
    rebuildExport();
    modeConnection_ = canvasState_.mediaPlaybackMode.changed().connect([this](auto) { rebuildMedia(); });
    totalConnection_ = canvasState_.totalShapeCount.changed().connect([this](int) { rebuildExport(); });
    selectionConnection_ = canvasState_.selectedShapesChanged().connect([this](const auto&) { rebuildExport(); });
}

NavigationToolbarContent::~NavigationToolbarContent() {
    if (media_) mediaSlot_.remove(*media_);
    if (export_) exportSlot_.remove(*export_);
}

void NavigationToolbarContent::rebuildMedia() {
    MediaButtonContent content = mediaButtonContent(canvasState_.mediaPlaybackMode.get());
    if (shownMedia_ && shownMedia_->text == content.text && shownMedia_->icon == content.icon) return;
    if (media_) mediaSlot_.remove(*media_);
    media_ = std::make_unique<NavigationToolbarButton>(ToolbarAction::pauseAllVideos(), content.text, handler_,
                                                       content.icon);
    // While the pointer is over the button, the media it acts on are called out on the canvas.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { handler_.setCalloutHaloForMedia(true); });
    motion->signal_leave().connect([this] { handler_.setCalloutHaloForMedia(false); });
    media_->add_controller(motion);
    mediaSlot_.append(*media_);
    shownMedia_ = std::move(content);
}

void NavigationToolbarContent::rebuildExport() {
    const std::string text =
        exportButtonText(static_cast<int>(canvasState_.selectedShapes().size()), canvasState_.totalShapeCount.get());
    if (export_) {
        if (text == shownExport_) {
            export_->refresh();
            return;
        }
        exportSlot_.remove(*export_);
    }
    export_ = std::make_unique<NavigationToolbarButton>(ToolbarAction::export_(), text, handler_);
    exportSlot_.append(*export_);
    shownExport_ = text;
}

void NavigationToolbarContent::refresh() {
    principal_.refresh();
    if (media_) media_->refresh();
    if (export_) export_->refresh();
    settings_.refresh();
}

void NavigationToolbarContent::setSensitive(bool sensitive) {
    leading_.set_sensitive(sensitive);
    principal_.set_sensitive(sensitive);
    trailing_.set_sensitive(sensitive);
}

}  // namespace tamsel::ui
