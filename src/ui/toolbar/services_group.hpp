#pragma once

// The generate buttons of the bottom toolbar: one group per service in the configured order, as
// many as fit the width the toolbar hands down, and a More button whose popover lists the rest. A
// service without a usable credential shows a single "Enter API key" button instead.

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/api_authenticator.hpp"
#include "records/api_service.hpp"
#include "ui/toolbar/services_group_model.hpp"
#include "ui/toolbar/toolbar_button_group.hpp"
#include "ui/toolbar/wavespeed_popover.hpp"

namespace tamsel::ui {

// Whether a service has a credential now, and a way to hear that the answer may have changed.
struct CredentialSource {
    std::function<bool(records::APIService)> hasCredential;
    // Calls `changed` whenever a key, a pass or the installation identifier changes.
    std::function<std::vector<sigc::connection>(std::function<void()> changed)> watch;

    // The answer of `credentials`, heard changing through its services; `credentials` must outlive
    // the source.
    static CredentialSource of(const accounts::AccountCredentials& credentials);
};

// The More button's popover: the overflowing services' generate choices, one titled group per
// service; it closes as soon as one has been performed.
class MoreServicesPopoverProvider : public ToolbarPopoverProvider {
public:
    MoreServicesPopoverProvider(std::function<std::vector<records::APIService>()> overflowServices,
                                ToolbarActionHandler& handler);

    ToolbarPopoverKind popoverKind() const override { return ToolbarPopoverKind::moreServices; }
    platform::ui::AppIcon popoverButtonIcon() const override;
    std::string popoverButtonLabel() const override { return "More"; }
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override;

    std::vector<records::APIService> overflowServices() const { return overflowServices_(); }
    // Emitted when overflowServices() may answer differently, so an open popover follows.
    sigc::signal<void()> overflowChanged;

private:
    std::function<std::vector<records::APIService>()> overflowServices_;
    ToolbarActionHandler& handler_;
};

// One service's group: its generate buttons, or "Enter API key" without a credential.
class ServiceButtonGroup : public Gtk::Box {
public:
    ServiceButtonGroup(records::APIService service, ToolbarActionHandler& handler, const CredentialSource& credentials,
                       std::function<void(double)> onWidth, double groupWidth,
                       const std::shared_ptr<ToolbarPopoverProvider>& waveSpeedProvider = nullptr);

    const records::APIService service;
    // Builds the group again when the credential answer changed.
    void refresh();
    bool showsGenerateButtons() const { return hasCredential_; }
    ToolbarButtonGroup& group() { return *group_; }

private:
    void build(double groupWidth);
    ToolbarActionHandler& handler_;
    const CredentialSource& credentials_;
    std::function<void(double)> onWidth_;
    std::vector<ToolbarButtonModel> buttonModels_;
    bool hasCredential_ = false;
    ToolbarButtonGroup* group_ = nullptr;
};

class ServicesGroup : public Gtk::Box {
public:
    ServicesGroup(ToolbarActionHandler& handler, CredentialSource credentials);
    ~ServicesGroup() override;

    // The width the bottom toolbar leaves for services; a move of one device pixel or less is
    // held back until more adds up.
    void setAvailableWidth(double width);

    ServicesGroupViewModel& model() { return model_; }
    const std::shared_ptr<MoreServicesPopoverProvider>& moreServicesProvider() const { return moreProvider_; }
    const std::shared_ptr<WaveSpeedPopoverProvider>& waveSpeedProvider() const { return waveSpeedProvider_; }
    std::vector<ServiceButtonGroup*> serviceGroups() const;
    ToolbarButtonGroup* moreGroup() const { return moreGroup_; }
    void refresh();
    // Has every group on show report its width as laid out now.
    void measureGroups();

private:
    void layout();
    void serviceMeasured(records::APIService service, double width);

    ToolbarActionHandler& handler_;
    CredentialSource credentials_;
    ServicesGroupViewModel model_;
    std::shared_ptr<MoreServicesPopoverProvider> moreProvider_;
    std::shared_ptr<WaveSpeedPopoverProvider> waveSpeedProvider_;
    std::map<records::APIService, ServiceButtonGroup*> groups_;
    ToolbarButtonGroup* moreGroup_ = nullptr;
    std::optional<double> pendingWidth_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
