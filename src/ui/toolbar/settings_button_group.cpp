/*
 * Builds the settings group and supplies its two popover buttons with icons, labels and a timed
 * closing. SettingsButtonGroup creates a hint state per popover, lets it follow the current
 * collection, and moves it into the provider. Opening a popover marks its hint seen; the status
 * signal then refreshes the group, and popoverButtonIcon can answer with the current choice
 * instead of the generic icon. Providers are shared between the box and the button group's
 * actions, so callbacks that capture a raw pointer are disconnected in the destructors.
 */
#include "ui/toolbar/settings_button_group.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "ui/toolbar/popover_views.hpp"

namespace tamsel::ui {

namespace {

using platform::ui::AppIcon;
using platform::ui::IconAccessibility;
using Icon = AppIcon::Case;

AppIcon labelled(Icon icon, std::string text) {
    return AppIcon{icon, IconAccessibility::label(std::move(text))};
}

// One row of a button's look, used by both tables below. The iconLabel becomes the icon's
// accessibility label, while buttonLabel is the button's text, so one choice can read "9:16" on
// the icon and "Portrait" on the button.
struct RatioLook {
    Icon icon;
    const char* iconLabel;
    const char* buttonLabel;
};
// In the order of UserAspectRatio.
constexpr std::array<RatioLook, 7> kRatioLooks{{
    {Icon::one_to_one_text, "1:1", "Square"},
    {Icon::nine_to_sixteen_text, "9:16", "Portrait"},
    {Icon::sixteen_to_nine_text, "16:9", "Landscape"},
    {Icon::twentyone_to_nine_text, "21:9", "Widescreen"},
    {Icon::four_to_five_text, "4:5", "4:5"},
    {Icon::three_to_four_text, "3:4", "3:4"},
    {Icon::four_to_three_text, "4:3", "4:3"},
}};

// In the order of PreprocessingBackgroundMode.
constexpr std::array<RatioLook, 3> kBackgroundLooks{{
    {Icon::transparent_background, "Background fill transparent", "Transparent"},
    {Icon::black_background, "Background fill black", "Black"},
    {Icon::white_background, "Background fill white", "White"},
}};

// The two times run one after the other: a popover closes about 150 + 200 = 350 ms after the
// choice.
constexpr unsigned kHoldMilliseconds = 150;
constexpr unsigned kFadeMilliseconds = 200;

}  // namespace

// The hint must not be null, as hintSeen and the handler below dereference it unchecked. The media
// choices are fetched once and kept by reference, so they and the handler must outlive the
// provider.
MediaSettingPopoverProvider::MediaSettingPopoverProvider(ToolbarActionHandler& handler,
                                                         std::unique_ptr<CollectionFeatureDiscoveryState> hint)
    : handler_(handler),
      mediaChoices_(handler.mediaChoices()),
      iconDiscoveryState_(std::move(hint)) {
    opened_ = showPopover.changed().connect([this](bool shown) {
        if (shown) iconDiscoveryState_->setStatus(FeatureDiscoveryStatus::seen);
    });
}

MediaSettingPopoverProvider::~MediaSettingPopoverProvider() {
    // The handler reads iconDiscoveryState_, which is destroyed before the inherited showPopover,
    // so it is cut off first.
    opened_.disconnect();
    // A provider that goes takes its pending fade-outs with it.
    for (sigc::connection& fade : fades_) fade.disconnect();
}

// Chains two one-shot timeouts: the first starts the fade, the second closes the popover. Both
// capture this, which is why their connections are kept for the destructor.
void MediaSettingPopoverProvider::fadeOutAndDismiss() {
    // Drops the connections of timeouts that have already run, so the list does not grow with
    // every choice.
    std::erase_if(fades_, [](const sigc::connection& fade) { return !fade.connected(); });
    fades_.push_back(Glib::signal_timeout().connect(
        [this] {
            popoverOpacity.set(0);
            fades_.push_back(Glib::signal_timeout().connect(
                [this] {
                    // Closes before restoring the opacity, so the content is not made visible
                    // again while the popover is still open.
                    showPopover.set(false);
                    popoverOpacity.set(1);
                    return false;
                },
                kFadeMilliseconds));
            // Returning false removes the timeout; true would start the fade again every 150 ms.
            return false;
        },
        kHoldMilliseconds));
}

AppIcon AspectRatioPopoverProvider::popoverButtonIcon() const {
    if (!hintSeen()) return labelled(Icon::aspectRatio, "Aspect Ratio");
    // The enum value is the row number: index 2 gives the "16:9" icon and the "Landscape" label. A
    // new ratio needs its row at the matching place, or the lookup picks the wrong row or runs
    // past the end.
    const RatioLook& look = kRatioLooks[static_cast<std::size_t>(mediaChoices().selectedAspectRatio().get())];
    return labelled(look.icon, look.iconLabel);
}

// Does not look at the hint: before the first opening the button pairs the generic icon with the
// current choice's label.
std::string AspectRatioPopoverProvider::popoverButtonLabel() const {
    return kRatioLooks[static_cast<std::size_t>(mediaChoices().selectedAspectRatio().get())].buttonLabel;
}

// The view receives a callback and an opacity pointer that both refer to this provider, so it must
// not outlive the provider.
std::unique_ptr<ToolbarPopoverViewProtocol> AspectRatioPopoverProvider::makePopoverView() {
    return std::make_unique<AspectRatioPopoverView>(
        ToolbarPopoverBindings::of(*this, handler(), [this] { fadeOutAndDismiss(); }), &popoverOpacity);
}

AppIcon BackgroundModePopoverProvider::popoverButtonIcon() const {
    if (!hintSeen()) return labelled(Icon::backgroundFill, "Background Fill");
    const RatioLook& look =
        kBackgroundLooks[static_cast<std::size_t>(mediaChoices().selectedBackgroundMode().get())];
    return labelled(look.icon, look.iconLabel);
}

std::string BackgroundModePopoverProvider::popoverButtonLabel() const {
    return kBackgroundLooks[static_cast<std::size_t>(mediaChoices().selectedBackgroundMode().get())]
        .buttonLabel;
}

std::unique_ptr<ToolbarPopoverViewProtocol> BackgroundModePopoverProvider::makePopoverView() {
    return std::make_unique<BackgroundModePopoverView>(
        ToolbarPopoverBindings::of(*this, handler(), [this] { fadeOutAndDismiss(); }), &popoverOpacity);
}

ToolbarButtonGroupViewModel settingsButtonGroupViewModel(
    const std::shared_ptr<AspectRatioPopoverProvider>& aspectRatio,
    const std::shared_ptr<BackgroundModePopoverProvider>& background) {
    // The popover actions hold shared pointers, so this model keeps both providers alive for as
    // long as it exists.
    return ToolbarButtonGroupViewModel{
        .icon = std::nullopt,
        .displayName = std::nullopt,
        .buttonModels = {{ToolbarAction::popover(aspectRatio)}, {ToolbarAction::popover(background)}},
        .toggleModels = {ToggleButtonModel::fitPolicy(), ToggleButtonModel::resolution()},
    };
}

SettingsButtonGroup::SettingsButtonGroup(ToolbarActionHandler& handler, const ToolbarEnvironment& environment,
                                         std::function<void(double)> onWidth, double groupWidth)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
    set_name("toolbar.settingsGroup");
    set_valign(Gtk::Align::START);
    auto aspectHint =
        std::make_unique<CollectionFeatureDiscoveryState>(feature_key::aspectRatio, environment.userDefaults);
    // Has to come before the hint is moved into the provider, which leaves aspectHint null.
    aspectHint->followCurrentCollection(environment.currentCollectionId);
    aspectRatio_ = std::make_shared<AspectRatioPopoverProvider>(handler, std::move(aspectHint));
    auto backgroundHint =
        std::make_unique<CollectionFeatureDiscoveryState>(feature_key::background, environment.userDefaults);
    backgroundHint->followCurrentCollection(environment.currentCollectionId);
    background_ = std::make_shared<BackgroundModePopoverProvider>(handler, std::move(backgroundHint));

    group_ = Gtk::make_managed<ToolbarButtonGroup>(settingsButtonGroupViewModel(aspectRatio_, background_), handler,
                                                   std::move(onWidth), groupWidth, ToolbarPosition::bottom);
    append(*group_);
    // Another collection may have seen another hint: the buttons show what it says.
    for (MediaSettingPopoverProvider* provider :
         std::initializer_list<MediaSettingPopoverProvider*>{aspectRatio_.get(), background_.get()}) {
        // Connected last because refresh dereferences group_, which is null until the group has
        // been made.
        connections_.push_back(
            provider->iconDiscoveryState().statusChanged().connect([this](FeatureDiscoveryStatus) { refresh(); }));
    }
}

// The providers are shared and may outlive this box; a later status change would otherwise call
// refresh on a destroyed object.
SettingsButtonGroup::~SettingsButtonGroup() {
    for (sigc::connection& connection : connections_) connection.disconnect();
}

}  // namespace tamsel::ui
