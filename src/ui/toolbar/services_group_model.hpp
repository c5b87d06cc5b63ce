#pragma once

// The width arithmetic of the bottom toolbar and its services group: the toolbar hands the services
// what the other groups leave, and the services group shows as many whole service groups as fit,
// from the front of its order, and lists the rest behind a More button. Main thread only.

#include <map>
#include <memory>
#include <vector>

#include "platform/observable.hpp"
#include "records/api_service.hpp"
#include "ui/toolbar/toolbar_button_model.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

struct ServicesConfiguration {
    std::vector<records::APIService> servicesOrder;

    // OpenAI, then Gemini, then Runway.
    static ServicesConfiguration standard();
};

class ServicesGroupViewModel {
public:
    explicit ServicesGroupViewModel(ServicesConfiguration configuration = ServicesConfiguration::standard());

    const ServicesConfiguration configuration;

    double availableWidth() const { return availableWidth_; }
    // Every assignment fits again.
    void setAvailableWidth(double width);
    // The width the bound value moves to: taken only when it is more than `threshold` away from the
    // last width taken, so small moves add up. Whether it was taken.
    bool offerAvailableWidth(double width, double threshold);

    double moreButtonWidth() const { return moreButtonWidth_; }
    // A different value fits again.
    void setMoreButtonWidth(double width);

    const std::map<records::APIService, double>& serviceWidths() const { return serviceWidths_; }
    // Entries are never removed. A changed width of a service on show fits again once a width has
    // been handed down: a group that grows or shrinks (a key added, say) must not leave the row
    // wider than its room.
    void setServiceWidth(records::APIService service, double width);

    // Always a prefix of the order; starts as the whole order.
    platform::Observable<std::vector<records::APIService>> visibleServices;
    platform::Observable<bool> showMoreButton{false};

    // The services of the order that are not shown, in order.
    std::vector<records::APIService> overflowServices() const;

    void updateVisibleServices();

private:
    double availableWidth_ = 0;
    double moreButtonWidth_ = 0;
    bool widthHandedDown_ = false;
    std::map<records::APIService, double> serviceWidths_;
};

// The generate buttons of one service: the operations the handler supports for it, in the
// service's candidate order; a Wavespeed service with a provider is one popover button instead.
std::vector<ToolbarButtonModel> makeServiceButtonModels(
    records::APIService service, const ToolbarActionHandler& handler,
    const std::shared_ptr<ToolbarPopoverProvider>& waveSpeedProvider = nullptr);

// Where the credential-less form of a service group sends the user.
SettingsTab settingsTab(records::APIService service);

class BottomToolbarViewModel {
public:
    // One device pixel of the window the toolbar is in.
    double threshold = 0.5;

    double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);
    double settingsWidth() const { return settingsWidth_; }
    void setSettingsWidth(double width);

    // Groups the strip does not hold today; they stay 0 but the rule subtracts them.
    double canvasToolsWidth = 0;
    double utilitiesWidth = 0;
    double backgroundWidth = 0;
    double normalizationWidth = 0;

    platform::Observable<double> availableWidthForServices{0};

    void updateAvailableWidthForServices();

private:
    double availableWidth_ = 0;
    double settingsWidth_ = 0;
};

}  // namespace tamsel::ui
