#pragma once

// The application's launch, focus-loss and quit events as three overridable hooks, and the two steps
// of a delayed quit: answer "later", keep the application alive while some work finishes, and let
// the quit go ahead when the work is done or a time-out passes, whichever comes first.
//
// GTK has no quit question of its own: the application's quit action asks
// applicationShouldTerminate(), and a later answer holds the application until it is given.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace tamsel::platform::ui {

enum class OSTerminateReply { terminateNow, terminateCancel, terminateLater };

// The reply values of the quit question: cancel 0, now 1, later 2.
int platformTerminateReply(OSTerminateReply reply);

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void handleDidFinishLaunching() = 0;
    virtual void handleDidResignActive() = 0;
    virtual OSTerminateReply handleShouldTerminate(GApplication* application) = 0;
};

// One pending time-out of a delayed quit. Copies share the same timer.
class TerminationTimer {
public:
    bool isValid() const { return state_ && state_->source != 0; }

private:
    friend class ApplicationDelegateBase;
    struct State {
        unsigned source = 0;
    };
    std::shared_ptr<State> state_;
};

class ApplicationDelegateBase : public ApplicationDelegate {
public:
    // `terminate` carries out a "yes" to the quit question; by default it quits the application that
    // asked. Tests and embedders may give their own.
    explicit ApplicationDelegateBase(std::function<void(GApplication*)> terminate = nullptr);
    ~ApplicationDelegateBase() override;
    ApplicationDelegateBase(const ApplicationDelegateBase&) = delete;
    ApplicationDelegateBase& operator=(const ApplicationDelegateBase&) = delete;

    void handleDidFinishLaunching() override {}
    void handleDidResignActive() override {}
    OSTerminateReply handleShouldTerminate(GApplication*) override { return OSTerminateReply::terminateNow; }

    // Connects the hooks to an application: launching is its "startup", focus loss is the moment
    // none of its windows is active any more.
    void attach(GtkApplication* application);

    void applicationDidFinishLaunching();
    void applicationDidResignActive();
    // Asks the quit hook and acts on its answer: now quits, cancel does nothing, later keeps the
    // application alive (held) until the answer is given. Returns the platform reply value.
    int applicationShouldTerminate(GApplication* application);

    // Starts a time-out that answers the pending quit question with yes, then runs `work` at once.
    TerminationTimer scheduleTerminationTimeout(double seconds, const std::function<void()>& work);
    // Stops the timer and answers the pending quit question with yes. Only the first answer counts.
    void finishDelayedTermination(TerminationTimer& timer);
    // Stops the timer and answers the pending quit question with no: the application stays.
    void cancelDelayedTermination(TerminationTimer& timer);
    // Replaces what carries out a "yes".
    void terminateWith(std::function<void(GApplication*)> terminate) { terminate_ = std::move(terminate); }
    // Carries out a "yes" at once, as the quit question's answer would.
    void terminate(GApplication* application) { terminate_(application); }
    // Whether a quit question waits for its later answer.
    bool isTerminationPending() const { return pending_ != nullptr; }

private:
    void replyToTermination(bool terminate = true);
    static void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self);
    static void onActiveChanged(GObject* window, GParamSpec*, gpointer self);
    static gboolean checkFocus(gpointer self);

    std::function<void(GApplication*)> terminate_;
    GtkApplication* attached_ = nullptr;
    GApplication* pending_ = nullptr;  // the application waiting for a later answer, held
    bool wasActive_ = false;
    unsigned focusCheck_ = 0;  // a pending look at which windows are active
};

}  // namespace tamsel::platform::ui
