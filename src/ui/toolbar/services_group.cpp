/*
 * Builds the row of service buttons and keeps it in step with the offered width, the groups'
 * measured widths and the credentials. Widths go into the model, which decides what is visible;
 * its observables then call layout(), which adds and drops groups to match and notifies an open
 * More popover. Credential changes go through refresh() instead, which rebuilds a service group
 * only when its answer has flipped. The groups hold references to the row's credential source, so
 * they must not outlive the row.
 */
#include "ui/toolbar/services_group.hpp"

#include <algorithm>

#include "ui/toolbar/popover_views.hpp"

namespace tamsel::ui {

namespace {

using platform::ui::AppIcon;
using records::APIService;

AppIcon::Case serviceIcon(APIService service) {
    switch (service) {
        case APIService::openAI:
            return AppIcon::Case::openAI;
        case APIService::gemini:
            return AppIcon::Case::gemini;
        case APIService::runway:
            return AppIcon::Case::runway;
        case APIService::waveSpeed:
            return AppIcon::Case::waveSpeed;
        case APIService::screenshot:
            return AppIcon::Case::screen_capture;
        case APIService::compose:
            return AppIcon::Case::circle;
    }
    return AppIcon::Case::circle;
}

// Also decides whether the credential is asked for at all: for the remaining services
// hasCredential_ stays false, and their group takes its credential-less form.
bool hasServiceIcon(APIService service) {
    return service == APIService::openAI || service == APIService::gemini || service == APIService::runway ||
           service == APIService::waveSpeed;
}

}  // namespace

CredentialSource CredentialSource::of(const accounts::AccountCredentials& credentials) {
    return {[&credentials](APIService service) { return credentials.hasCredential(service); },
            [&credentials](std::function<void()> changed) {
                const accounts::AccountServices& services = credentials.services();
                // Ignores the value a signal carries, so one callback fits the key, coupon and
                // device signals alike.
                const auto any = [changed](const auto&) { changed(); };
                std::vector<sigc::connection> connections;
                accounts::KeyService* const keys[] = {&services.openAI, &services.gemini, &services.runway,
                                                      &services.waveSpeed};
                for (accounts::KeyService* key : keys) connections.push_back(key->key().changed().connect(any));
                connections.push_back(services.coupon.coupon().changed().connect(any));
                connections.push_back(services.deviceIds.deviceId().changed().connect(any));
                // The caller must disconnect these; ServicesGroup does so in its destructor.
                return connections;
            }};
}

MoreServicesPopoverProvider::MoreServicesPopoverProvider(std::function<std::vector<APIService>()> overflowServices,
                                                         ToolbarActionHandler& handler)
    : overflowServices_(std::move(overflowServices)), handler_(handler) {}

AppIcon MoreServicesPopoverProvider::popoverButtonIcon() const {
    return AppIcon{AppIcon::Case::more, platform::ui::IconAccessibility::label("More services")};
}

// Each view gets its own copy of the overflow function but listens to this provider's one signal,
// so a single emit reaches an open popover.
std::unique_ptr<ToolbarPopoverViewProtocol> MoreServicesPopoverProvider::makePopoverView() {
    return std::make_unique<MoreServicesPopoverView>(
        ToolbarPopoverBindings::of(*this, handler_, closePopoverOnHandledAction(*this)), overflowServices_,
        &overflowChanged);
}

// The button models are made once here. A later credential change only chooses between them and
// the key button, without asking the handler again which operations it supports.
ServiceButtonGroup::ServiceButtonGroup(APIService service_, ToolbarActionHandler& handler,
                                       const CredentialSource& credentials, std::function<void(double)> onWidth,
                                       double groupWidth,
                                       const std::shared_ptr<ToolbarPopoverProvider>& waveSpeedProvider)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0),
      service(service_),
      handler_(handler),
      credentials_(credentials),
      onWidth_(std::move(onWidth)),
      buttonModels_(makeServiceButtonModels(service, handler, waveSpeedProvider)) {
    set_valign(Gtk::Align::START);
    set_hexpand(false);
    hasCredential_ = hasServiceIcon(service) && credentials_.hasCredential(service);
    build(groupWidth);
}

void ServiceButtonGroup::build(double groupWidth) {
    // The group is a managed widget, so removing it releases it, and group_ must not be used again
    // until it is reassigned below.
    if (group_ != nullptr) remove(*group_);
    ToolbarButtonGroupViewModel view;
    const AppIcon icon{serviceIcon(service), platform::ui::IconAccessibility::decorative()};
    if (hasCredential_) {
        // A popover provider supplies an icon for its own button, so the group's icon is left out
        // when there is one.
        const bool anyPopover = std::ranges::any_of(
            buttonModels_, [](const ToolbarButtonModel& m) { return m.action.kind() == ToolbarAction::Case::popover; });
        if (!anyPopover) view.icon = icon;
        // Copied rather than moved, so the buttons are still there when a credential goes away and
        // comes back.
        view.buttonModels = buttonModels_;
    } else {
        view.icon = icon;
        view.buttonModels = {{ToolbarAction::settings(settingsTab(service)), "Enter API key"}};
    }
    group_ = Gtk::make_managed<ToolbarButtonGroup>(std::move(view), handler_, onWidth_, groupWidth);
    append(*group_);
}

void ServiceButtonGroup::refresh() {
    const bool has = hasServiceIcon(service) && credentials_.hasCredential(service);
    if (has != hasCredential_) {
        hasCredential_ = has;
        // The old group's width is read before build() removes that group, and is handed to its
        // successor.
        build(group_->groupWidth());
        return;
    }
    group_->refresh();
}

ServicesGroup::ServicesGroup(ToolbarActionHandler& handler, CredentialSource credentials)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), handler_(handler), credentials_(std::move(credentials)) {
    set_valign(Gtk::Align::START);
    set_hexpand(false);
    set_name("toolbar.servicesGroup");
    // The provider is shared, but this function captures the row, so overflowServices() may be
    // called only while the row exists.
    moreProvider_ =
        std::make_shared<MoreServicesPopoverProvider>([this] { return model_.overflowServices(); }, handler_);
    waveSpeedProvider_ = std::make_shared<WaveSpeedPopoverProvider>(handler_);
    connections_.push_back(model_.visibleServices.changed().connect([this](const auto&) { layout(); }));
    connections_.push_back(model_.showMoreButton.changed().connect([this](bool) { layout(); }));
    // A source without watch is allowed; the row then changes its credential form only when
    // refresh() is called.
    if (credentials_.watch) {
        for (sigc::connection& connection : credentials_.watch([this] { refresh(); }))
            connections_.push_back(connection);
    }
    // Nothing has been set since the connections were made, so the first layout is asked for
    // directly. The model starts with the whole order visible, which creates a group for each
    // service.
    layout();
}

// Connections go first, so no change during teardown can call layout() or refresh(). The providers
// may have other holders, so their popovers are closed explicitly.
ServicesGroup::~ServicesGroup() {
    for (sigc::connection& connection : connections_) connection.disconnect();
    moreProvider_->showPopover.set(false);
    waveSpeedProvider_->showPopover.set(false);
}

void ServicesGroup::setAvailableWidth(double width) {
    // Fitting a group that has not been measured yet would drop it and every later one for good
    // (a dropped group is never measured), so the width waits for the groups on show.
    const auto& widths = model_.serviceWidths();
    // True for an empty list as well, so a row that had no room for any service can still take a
    // new width.
    const bool measured =
        std::ranges::all_of(model_.visibleServices.get(), [&](APIService service) { return widths.contains(service); });
    if (!measured) {
        pendingWidth_ = width;
        return;
    }
    pendingWidth_.reset();
    model_.offerAvailableWidth(width, devicePixel(*this));
}

void ServicesGroup::serviceMeasured(APIService service, double width) {
    model_.setServiceWidth(service, width);
    // With three groups on show, the first two reports find a width missing and leave the pending
    // one waiting; the third lets it through.
    if (pendingWidth_) setAvailableWidth(*pendingWidth_);
}

// Follows the model's order, since the map is sorted by enum value and would not give the order on
// screen.
std::vector<ServiceButtonGroup*> ServicesGroup::serviceGroups() const {
    std::vector<ServiceButtonGroup*> shown;
    for (APIService service : model_.visibleServices.get())
        if (const auto found = groups_.find(service); found != groups_.end()) shown.push_back(found->second);
    return shown;
}

void ServicesGroup::refresh() {
    for (auto& [service, group] : groups_) group->refresh();
    if (moreGroup_ != nullptr) moreGroup_->refresh();
}

void ServicesGroup::measureGroups() {
    for (auto& [service, group] : groups_) group->group().reportWidth();
    if (moreGroup_ != nullptr) moreGroup_->reportWidth();
}

// Drops groups that are no longer visible, inserts the missing ones, then brings the More group in
// line. One refit can run this twice, because the model sets visibleServices and showMoreButton
// one after the other.
void ServicesGroup::layout() {
    const std::vector<APIService>& visible = model_.visibleServices.get();
    // A group that stays keeps its state; one that leaves is dropped, and gets a fresh one when it
    // comes back.
    for (auto it = groups_.begin(); it != groups_.end();) {
        if (std::ranges::find(visible, it->first) == visible.end()) {
            remove(*it->second);
            it = groups_.erase(it);
        } else {
            ++it;
        }
    }
    Gtk::Widget* previous = nullptr;
    for (APIService service : visible) {
        auto found = groups_.find(service);
        if (found == groups_.end()) {
            // A service measured earlier passes its last width to the new group; 0 means it has
            // not been measured.
            const auto known = model_.serviceWidths().find(service);
            auto* group = Gtk::make_managed<ServiceButtonGroup>(
                service, handler_, credentials_, [this, service](double width) { serviceMeasured(service, width); },
                known == model_.serviceWidths().end() ? 0 : known->second,
                service == APIService::waveSpeed ? waveSpeedProvider_ : nullptr);
            // Inserting after the left neighbour puts a returning service before the More group; a
            // null sibling means first place.
            gtk_box_insert_child_after(gobj(), GTK_WIDGET(group->gobj()),
                                       previous == nullptr ? nullptr : previous->gobj());
            found = groups_.emplace(service, group).first;
        }
        previous = found->second;
    }
    if (model_.showMoreButton.get() && moreGroup_ == nullptr) {
        ToolbarButtonGroupViewModel more;
        more.buttonModels = {{ToolbarAction::popover(moreProvider_), std::nullopt}};
        moreGroup_ = Gtk::make_managed<ToolbarButtonGroup>(
            std::move(more), handler_, [this](double width) { model_.setMoreButtonWidth(width); },
            model_.moreButtonWidth());
        append(*moreGroup_);
    } else if (!model_.showMoreButton.get() && moreGroup_ != nullptr) {
        // Closes the popover while the button it belongs to is still in the row.
        moreProvider_->showPopover.set(false);
        remove(*moreGroup_);
        moreGroup_ = nullptr;
    }
    if (moreGroup_ != nullptr)
        gtk_box_reorder_child_after(gobj(), GTK_WIDGET(moreGroup_->gobj()),
                                    previous == nullptr ? nullptr : previous->gobj());
    // Carries no list: an open popover asks for the overflow again, and by now the model has its
    // new visible services.
    moreProvider_->overflowChanged.emit();
}

}  // namespace tamsel::ui
