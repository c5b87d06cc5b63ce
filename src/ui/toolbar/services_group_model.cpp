/*
 * Works out how many services fit the toolbar without touching a widget: widths come in through
 * setters and results leave through observables. A new available width, More width or service
 * width leads to updateVisibleServices(), which fits the whole order afresh, while the setters
 * hold back reports that change nothing. The bottom toolbar's model runs one step earlier and
 * computes the room that is left for the services.
 */
#include "ui/toolbar/services_group_model.hpp"

#include <algorithm>
#include <cmath>

namespace tamsel::ui {

using records::APIService;
using records::RuckOperation;

ServicesConfiguration ServicesConfiguration::standard() {
    return {{APIService::openAI, APIService::gemini, APIService::runway}};
}

// The parameter has been moved from by the time visibleServices is set up, so this-> is needed to
// read the member, which is declared first.
ServicesGroupViewModel::ServicesGroupViewModel(ServicesConfiguration configuration)
    : configuration(std::move(configuration)), visibleServices(this->configuration.servicesOrder) {}

void ServicesGroupViewModel::setAvailableWidth(double width) {
    availableWidth_ = width;
    widthHandedDown_ = true;
    updateVisibleServices();
}

bool ServicesGroupViewModel::offerAvailableWidth(double width, double threshold) {
    // A refused width leaves availableWidth_ alone. With a threshold of 1 and 300 taken, 300.6 is
    // refused, but 301.2 is accepted because it is compared with 300.
    if (!WidthGate::accepts(availableWidth_, width, threshold)) return false;
    setAvailableWidth(width);
    return true;
}

void ServicesGroupViewModel::setMoreButtonWidth(double width) {
    if (width == moreButtonWidth_) return;
    moreButtonWidth_ = width;
    updateVisibleServices();
}

void ServicesGroupViewModel::setServiceWidth(APIService service, double width) {
    const auto known = serviceWidths_.find(service);
    const bool changed = known == serviceWidths_.end() || known->second != width;
    serviceWidths_[service] = width;
    // The width is stored even when no refit follows. Before a width has been handed down,
    // availableWidth_ is 0 and a refit would empty the row.
    if (!changed || !widthHandedDown_) return;
    const std::vector<APIService>& shown = visibleServices.get();
    if (std::ranges::find(shown, service) != shown.end()) updateVisibleServices();
}

std::vector<APIService> ServicesGroupViewModel::overflowServices() const {
    std::vector<APIService> overflow;
    const std::vector<APIService>& shown = visibleServices.get();
    for (APIService service : configuration.servicesOrder)
        if (std::ranges::find(shown, service) == shown.end()) overflow.push_back(service);
    return overflow;
}

void ServicesGroupViewModel::updateVisibleServices() {
    // Written as a negation so that NaN ends here too.
    if (!(availableWidth_ > 0)) {
        visibleServices.set({});
        return;
    }
    // The More group's last width is set aside whether or not it will show.
    double remaining = availableWidth_ - moreButtonWidth_;
    std::size_t fitting = 0;
    for (APIService service : configuration.servicesOrder) {
        const auto width = serviceWidths_.find(service);
        // With 400 available, 50 for More and services of 120, 130 and 110, remaining goes 350,
        // 230, 100; the third does not fit, so two show. An exact fit is refused, and an
        // unmeasured service ends the run. Stopping at the first failure keeps the result a
        // prefix.
        if (width == serviceWidths_.end() || !(width->second < remaining)) break;
        remaining -= width->second;
        ++fitting;
    }
    const auto& order = configuration.servicesOrder;
    visibleServices.set(std::vector<APIService>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(fitting)));
    showMoreButton.set(fitting < order.size());
}

std::vector<ToolbarButtonModel> makeServiceButtonModels(
    APIService service, const ToolbarActionHandler& handler,
    const std::shared_ptr<ToolbarPopoverProvider>& waveSpeedProvider) {
    if (service == APIService::waveSpeed && waveSpeedProvider)
        return {ToolbarButtonModel{ToolbarAction::popover(waveSpeedProvider), std::nullopt}};
    // This list sets the button order and the handler's set only filters it. For Gemini the
    // transition comes before video, and generateTransition(3) gets no button even if supported.
    const std::vector<RuckOperation> candidates =
        service == APIService::gemini
            ? std::vector{RuckOperation::generateText(), RuckOperation::generateImage(),
                          RuckOperation::generateTransition(2), RuckOperation::generateVideo()}
            : std::vector{RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo(),
                          RuckOperation::generateTransition(2), RuckOperation::generateTransition(3)};
    const auto supported = handler.supportedOperations(service);
    std::vector<ToolbarButtonModel> models;
    for (const RuckOperation& operation : candidates)
        if (supported.contains(operation))
            models.push_back({ToolbarAction::generate(operation, service), std::nullopt});
    return models;
}

SettingsTab settingsTab(APIService service) {
    switch (service) {
        case APIService::openAI:
            return SettingsTab::openai;
        case APIService::gemini:
            return SettingsTab::google;
        case APIService::runway:
            return SettingsTab::runway;
        case APIService::waveSpeed:
            return SettingsTab::wavespeed;
        case APIService::screenshot:
        case APIService::compose:
            // Neither has a settings tab of its own, so both fall through to the general one.
            break;
    }
    return SettingsTab::general;
}

void BottomToolbarViewModel::setAvailableWidth(double width) {
    availableWidth_ = width;
    updateAvailableWidthForServices();
}

void BottomToolbarViewModel::setSettingsWidth(double width) {
    settingsWidth_ = width;
    updateAvailableWidthForServices();
}

void BottomToolbarViewModel::updateAvailableWidthForServices() {
    // A toolbar of 800 with settings of 60 and the other groups at 0 leaves 700.
    double room = availableWidth_ -
                  (canvasToolsWidth + utilitiesWidth + settingsWidth_ + backgroundWidth + normalizationWidth) - 40;
    if (!(room >= 0)) room = 0;  // NaN too
    // Compared with the value last published, so small refused moves still add up.
    if (WidthGate::accepts(availableWidthForServices.get(), room, threshold)) availableWidthForServices.set(room);
}

}  // namespace tamsel::ui
