#pragma once

// The one way into the settings window. Every opener (the root view's settings action, the launch
// check for missing credentials, a settings link) first assigns `link`, then calls
// presentSettings(); the settings window applies the pending request and clears `link`.
// Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include <sigc++/signal.h>

#include "platform/observable.hpp"
#include "ui/settings/settings_state.hpp"

namespace tamsel::ui {

class SettingsController {
public:
    // How long after opening the settings window it is looked for to be brought to the front: the
    // window may show only after the opening returned.
    static constexpr unsigned kRaiseDelayMs = 100;
    // Windows whose widget name holds this text are settings windows.
    static constexpr const char* kWindowIdentifier = "Settings";

    SettingsController() = default;
    SettingsController(const SettingsController&) = delete;
    SettingsController& operator=(const SettingsController&) = delete;
    ~SettingsController();

    // Never read or changed by the application; kept for the settings window's own use.
    bool isPresented = false;

    // The pending request; assigning an equal request (or none over none) notifies no one.
    platform::Observable<std::optional<SettingsState>>& link() { return link_; }

    // Opens the settings window. Until the main window stores it, presenting does nothing, and a
    // request assigned before waits in `link` for the window's next showing.
    using OpenSettingsAction = std::function<void()>;
    const OpenSettingsAction& openSettingsAction() const { return openSettingsAction_; }
    void setOpenSettingsAction(OpenSettingsAction action);
    // Every assignment, also of an action like the last.
    sigc::signal<void()>& openSettingsActionAssigned() { return openSettingsActionAssigned_; }

    // Opens the settings window, then, a moment later, brings the first window whose widget name
    // holds "Settings" to the front. Nothing without an open action.
    void presentSettings();

private:
    platform::Observable<std::optional<SettingsState>> link_{std::nullopt};
    OpenSettingsAction openSettingsAction_;
    sigc::signal<void()> openSettingsActionAssigned_;
    std::vector<unsigned> raises_;  // pending raises, removed with the controller
};

}  // namespace tamsel::ui
