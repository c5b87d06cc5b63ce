#include "accounts/network_monitor.hpp"

#include <gio/gio.h>

#include "platform/main_thread.hpp"

namespace tamsel::accounts {

namespace {

class GioPathMonitor final : public PathMonitor {
public:
    explicit GioPathMonitor(std::function<void(bool)> onPath)
        : monitor_(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()))),
          onPath_(std::make_shared<std::function<void(bool)>>(std::move(onPath))) {
        handler_ = g_signal_connect_data(monitor_, "network-changed", G_CALLBACK(&GioPathMonitor::changed),
                                         new std::weak_ptr<std::function<void(bool)>>(onPath_),
                                         &GioPathMonitor::release, GConnectFlags{});
        // GIO reports changes only; the current state goes out once, as the first path.
        const bool available = g_network_monitor_get_network_available(monitor_) != FALSE;
        platform::MainThread::post([weak = std::weak_ptr(onPath_), available] {
            if (auto onPath = weak.lock()) (*onPath)(available);
        });
    }

    ~GioPathMonitor() override {
        cancel();
        g_object_unref(monitor_);
    }

    void cancel() override {
        if (handler_ != 0) {
            g_signal_handler_disconnect(monitor_, handler_);
            handler_ = 0;
        }
        onPath_.reset();
    }

private:
    static void changed(GNetworkMonitor*, gboolean available, gpointer data) {
        if (auto onPath = static_cast<std::weak_ptr<std::function<void(bool)>>*>(data)->lock()) {
            (*onPath)(available != FALSE);
        }
    }
    static void release(gpointer data, GClosure*) {
        delete static_cast<std::weak_ptr<std::function<void(bool)>>*>(data);
    }

    GNetworkMonitor* monitor_;
    std::shared_ptr<std::function<void(bool)>> onPath_;
    gulong handler_ = 0;
};

class GioPathMonitorSource final : public PathMonitorSource {
public:
    std::unique_ptr<PathMonitor> start(std::function<void(bool)> onPath) override {
        return std::make_unique<GioPathMonitor>(std::move(onPath));
    }
};

}  // namespace

std::shared_ptr<PathMonitorSource> PathMonitorSource::system() {
    static const auto source = std::make_shared<GioPathMonitorSource>();
    return source;
}

struct NetworkMonitor::State {
    std::shared_ptr<PathMonitorSource> source;
    std::unique_ptr<PathMonitor> monitor;
    platform::Observable<bool> isConnected{false};
    platform::Observable<bool> isMonitoring{false};

    // Called on whichever thread the platform chooses; the verdict is applied on the main thread.
    static void handlePathUpdate(const std::weak_ptr<State>& weak, bool satisfied) {
        platform::MainThread::post([weak, satisfied] {
            const auto state = weak.lock();
            if (!state || !state->isMonitoring.get()) {
                return;
            }
            state->isConnected.set(satisfied);
        });
    }
};

NetworkMonitor::NetworkMonitor() : NetworkMonitor(PathMonitorSource::system()) {}

NetworkMonitor::NetworkMonitor(std::shared_ptr<PathMonitorSource> source) : state_(std::make_shared<State>()) {
    state_->source = std::move(source);
}

NetworkMonitor::~NetworkMonitor() {
    if (state_->monitor) {
        state_->monitor->cancel();
    }
}

void NetworkMonitor::start() {
    if (state_->isMonitoring.get()) {
        return;
    }
    state_->monitor = state_->source->start(
        [weak = std::weak_ptr<State>(state_)](bool satisfied) { State::handlePathUpdate(weak, satisfied); });
    state_->isMonitoring.set(true);
}

void NetworkMonitor::stop() {
    if (!state_->isMonitoring.get()) {
        return;
    }
    if (state_->monitor) {
        state_->monitor->cancel();
    }
    state_->monitor.reset();
    state_->isMonitoring.set(false);
}

platform::Observable<bool>& NetworkMonitor::isConnected() {
    return state_->isConnected;
}

platform::Observable<bool>& NetworkMonitor::isMonitoring() {
    return state_->isMonitoring;
}

bool NetworkMonitor::hasMonitor() const {
    return state_->monitor != nullptr;
}

}  // namespace tamsel::accounts
