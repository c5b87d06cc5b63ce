#include "platform/notification_center.hpp"

#include <atomic>

#include "platform/main_thread.hpp"

namespace tamsel::platform {

void NotificationCenter::post(Notification notification) {
    notifications_.send(notification);
}

Subscription NotificationCenter::addObserver(std::string name, std::function<void(const Notification&)> observer) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto shared = std::make_shared<std::function<void(const Notification&)>>(std::move(observer));
    auto subscription = std::make_shared<Subscription>(
        notifications_.subscribe([name = std::move(name), shared, alive](const Notification& notification) {
            if (!name.empty() && notification.name != name) return;
            MainThread::post([shared, alive, notification] {
                if (*alive) (*shared)(notification);
            });
        }));
    return Subscription([subscription, alive] {
        *alive = false;
        subscription->reset();
    });
}

}  // namespace tamsel::platform
