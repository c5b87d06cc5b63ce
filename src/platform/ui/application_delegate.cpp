/*
 * Maps GTK signals onto the delegate's hooks and keeps the state of a quit question that is
 * answered later. attach() wires up startup and window activity; a loss of activity schedules a
 * one-shot check, kept in focusCheck_, which looks at the application's windows together.
 * applicationShouldTerminate() parks the application in pending_. The time-out,
 * finishDelayedTermination() and cancelDelayedTermination() then meet in replyToTermination(),
 * which clears pending_ before it acts, so the first of them decides.
 */
#include "platform/ui/application_delegate.hpp"

#include <array>
#include <cmath>

namespace tamsel::platform::ui {

namespace {
// Counted from the first loss: further losses while a check is pending do not restart the wait.
constexpr guint kFocusGraceMilliseconds = 150;
}

int platformTerminateReply(OSTerminateReply reply) {
    // Indexed by the enumerator's position, so the order must follow OSTerminateReply:
    // terminateLater is position 2 and gives 2, terminateCancel is position 1 and gives 0.
    static constexpr std::array<int, 3> values{1, 0, 2};
    return values[static_cast<std::size_t>(reply)];
}

ApplicationDelegateBase::ApplicationDelegateBase(std::function<void(GApplication*)> terminate)
    : terminate_(terminate ? std::move(terminate)
                           : [](GApplication* application) { g_application_quit(application); }) {}

ApplicationDelegateBase::~ApplicationDelegateBase() {
    // The source, like the signal handlers below, carries a raw pointer to this object and must be
    // gone before it is.
    if (focusCheck_ != 0) g_source_remove(focusCheck_);
    if (attached_) {
        g_signal_handlers_disconnect_by_data(attached_, this);
        for (GList* w = gtk_application_get_windows(attached_); w; w = w->next)
            g_signal_handlers_disconnect_by_data(w->data, this);
        g_object_unref(attached_);
    }
    if (pending_) {
        g_application_release(pending_);
        g_object_unref(pending_);
    }
}

void ApplicationDelegateBase::attach(GtkApplication* application) {
    attached_ = GTK_APPLICATION(g_object_ref(application));
    g_signal_connect_swapped(application, "startup",
                             G_CALLBACK(+[](ApplicationDelegateBase* self) { self->applicationDidFinishLaunching(); }),
                             this);
    g_signal_connect(application, "window-added", G_CALLBACK(onWindowAdded), this);
    // "window-added" reports only windows added from now on; those already there are connected by
    // hand.
    for (GList* w = gtk_application_get_windows(application); w; w = w->next)
        onWindowAdded(application, GTK_WINDOW(w->data), this);
}

void ApplicationDelegateBase::onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self) {
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), self);
}

void ApplicationDelegateBase::onActiveChanged(GObject* window, GParamSpec*, gpointer selfPointer) {
    auto* self = static_cast<ApplicationDelegateBase*>(selfPointer);
    if (gtk_window_is_active(GTK_WINDOW(window))) {
        self->wasActive_ = true;
        return;
    }
    // Focus moving between two of the application's windows arrives as two changes, the old window
    // losing it before the new one gains it, and the display server may deliver them apart: judge a
    // loss only after a short grace period in which no window of ours became active.
    if (self->focusCheck_ == 0) self->focusCheck_ = g_timeout_add(kFocusGraceMilliseconds, checkFocus, self);
}

gboolean ApplicationDelegateBase::checkFocus(gpointer selfPointer) {
    auto* self = static_cast<ApplicationDelegateBase*>(selfPointer);
    // The source ends with this call. A stale id would keep onActiveChanged() from ever scheduling
    // another check.
    self->focusCheck_ = 0;
    bool anyActive = false;
    for (GList* w = gtk_application_get_windows(self->attached_); w && !anyActive; w = w->next)
        anyActive = gtk_window_is_active(GTK_WINDOW(w->data));
    if (self->wasActive_ && !anyActive) self->applicationDidResignActive();
    // After a reported loss this is false, so a second loss is reported only once a window has
    // been active again.
    self->wasActive_ = anyActive;
    return G_SOURCE_REMOVE;
}

void ApplicationDelegateBase::applicationDidFinishLaunching() {
    handleDidFinishLaunching();
}

void ApplicationDelegateBase::applicationDidResignActive() {
    handleDidResignActive();
}

int ApplicationDelegateBase::applicationShouldTerminate(GApplication* application) {
    const OSTerminateReply reply = handleShouldTerminate(application);
    switch (reply) {
        case OSTerminateReply::terminateNow:
            terminate_(application);
            break;
        case OSTerminateReply::terminateCancel:
            break;
        case OSTerminateReply::terminateLater:
            // A second "later" while one is pending waits for the same answer.
            if (!pending_) {
                // The reference keeps the object valid, the hold keeps its main loop running even
                // without windows; replyToTermination() or the destructor undoes both.
                pending_ = G_APPLICATION(g_object_ref(application));
                g_application_hold(application);
            }
            break;
    }
    return platformTerminateReply(reply);
}

TerminationTimer ApplicationDelegateBase::scheduleTerminationTimeout(double seconds,
                                                                     const std::function<void()>& work) {
    TerminationTimer timer;
    timer.state_ = std::make_shared<TerminationTimer::State>();
    struct Firing {
        ApplicationDelegateBase* self;
        std::shared_ptr<TerminationTimer::State> state;
    };
    // Rounded up to whole milliseconds: 0.0004 s becomes 1 ms, 2.5 s becomes 2500 ms, and a
    // negative time becomes 0, which fires on the next turn of the main loop.
    const auto milliseconds = static_cast<guint>(std::max(0.0, std::ceil(seconds * 1000.0)));
    timer.state_->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        +[](gpointer data) -> gboolean {
            auto* firing = static_cast<Firing*>(data);
            // The state is shared, so every copy of the timer turns invalid here, and a later
            // finish or cancel does not remove a source that has already ended.
            firing->state->source = 0;
            firing->self->replyToTermination();
            return G_SOURCE_REMOVE;
        },
        new Firing{this, timer.state_}, +[](gpointer data) { delete static_cast<Firing*>(data); });
    if (work) work();
    return timer;
}

void ApplicationDelegateBase::finishDelayedTermination(TerminationTimer& timer) {
    if (timer.state_ && timer.state_->source != 0) {
        g_source_remove(timer.state_->source);
        timer.state_->source = 0;
    }
    replyToTermination();
}

void ApplicationDelegateBase::cancelDelayedTermination(TerminationTimer& timer) {
    if (timer.state_ && timer.state_->source != 0) {
        g_source_remove(timer.state_->source);
        timer.state_->source = 0;
    }
    replyToTermination(false);
}

void ApplicationDelegateBase::replyToTermination(bool terminate) {
    // Only a pending question gets an answer: the time-out and the completion cannot both quit.
    if (!pending_) return;
    GApplication* application = pending_;
    // Cleared before terminate_ runs, so a reply made from inside it finds nothing pending. The
    // reference is dropped last because terminate_ still uses the application.
    pending_ = nullptr;
    g_application_release(application);
    if (terminate) terminate_(application);
    g_object_unref(application);
}

}  // namespace tamsel::platform::ui
