#pragma once

// The bottom toolbar's group for the media settings every generation uses: a popover button for
// the target aspect ratio and one for the background mode, then the fit-policy and resolution
// toggles. Until a popover has been opened once in the open collection, its button shows a generic
// icon as a hint; from then on it shows the current choice. A choice in either popover fades the
// popover out and closes it.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/media_choices.hpp"
#include "platform/observable.hpp"
#include "platform/settings_store.hpp"
#include "platform/uuid.hpp"
#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/toolbar/toolbar_button_group.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

// What the toolbars read from the window around them: the store of the one-time hints and the
// collection whose hints apply.
struct ToolbarEnvironment {
    platform::SettingsStore& userDefaults;
    platform::Observable<std::optional<platform::Uuid>>& currentCollectionId;
};

// The common part of the two settings popovers. Opening the popover marks its hint seen for the
// open collection.
class MediaSettingPopoverProvider : public FadeDismissiblePopoverProvider {
public:
    MediaSettingPopoverProvider(ToolbarActionHandler& handler, std::unique_ptr<CollectionFeatureDiscoveryState> hint);
    ~MediaSettingPopoverProvider() override;

    ToolbarActionHandler& handler() const { return handler_; }
    records::MediaChoices& mediaChoices() const { return mediaChoices_; }
    CollectionFeatureDiscoveryState& iconDiscoveryState() const { return *iconDiscoveryState_; }

    // After a choice: fully visible for 0.15 s, then the opacity goes to 0 (the content fades over
    // 0.2 s), 0.2 s later the popover closes and the opacity is back at 1 for the next opening.
    // Each call runs to its end on its own.
    void fadeOutAndDismiss();

protected:
    bool hintSeen() const { return iconDiscoveryState_->status() == FeatureDiscoveryStatus::seen; }

private:
    ToolbarActionHandler& handler_;
    records::MediaChoices& mediaChoices_;
    std::unique_ptr<CollectionFeatureDiscoveryState> iconDiscoveryState_;
    sigc::connection opened_;
    std::vector<sigc::connection> fades_;
};

class AspectRatioPopoverProvider : public MediaSettingPopoverProvider {
public:
    using MediaSettingPopoverProvider::MediaSettingPopoverProvider;

    ToolbarPopoverKind popoverKind() const override { return ToolbarPopoverKind::aspectRatio; }
    platform::ui::AppIcon popoverButtonIcon() const override;
    std::string popoverButtonLabel() const override;
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override;
};

class BackgroundModePopoverProvider : public MediaSettingPopoverProvider {
public:
    using MediaSettingPopoverProvider::MediaSettingPopoverProvider;

    ToolbarPopoverKind popoverKind() const override { return ToolbarPopoverKind::backgroundMode; }
    platform::ui::AppIcon popoverButtonIcon() const override;
    std::string popoverButtonLabel() const override;
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override;
};

// The group's buttons, in order: aspect ratio, background mode; then the fit-policy and resolution
// toggles.
ToolbarButtonGroupViewModel settingsButtonGroupViewModel(
    const std::shared_ptr<AspectRatioPopoverProvider>& aspectRatio,
    const std::shared_ptr<BackgroundModePopoverProvider>& background);

class SettingsButtonGroup : public Gtk::Box {
public:
    // `onWidth` hears the group's measured width (see ToolbarButtonGroup).
    SettingsButtonGroup(ToolbarActionHandler& handler, const ToolbarEnvironment& environment,
                        std::function<void(double)> onWidth = {}, double groupWidth = 0);
    ~SettingsButtonGroup() override;

    const std::shared_ptr<AspectRatioPopoverProvider>& aspectRatioProvider() const { return aspectRatio_; }
    const std::shared_ptr<BackgroundModePopoverProvider>& backgroundProvider() const { return background_; }
    ToolbarButtonGroup& group() { return *group_; }
    void refresh() { group_->refresh(); }

private:
    std::shared_ptr<AspectRatioPopoverProvider> aspectRatio_;
    std::shared_ptr<BackgroundModePopoverProvider> background_;
    ToolbarButtonGroup* group_ = nullptr;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
