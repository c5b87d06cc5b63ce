#pragma once

// The in-process notification bus: anyone may post a named notification from any thread; each
// observer gets it on the main thread, in post order. An observer whose subscription is dropped on
// the main thread is never called again, even for notifications already on their way.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/broadcast.hpp"

namespace tamsel::platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    nlohmann::json userInfo = nlohmann::json::object();
};

// The application's owners make the process's one and hand it to what posts and observes.
class NotificationCenter {
public:
    void post(Notification notification);
    void post(std::string name, nlohmann::json userInfo = nlohmann::json::object(), const void* object = nullptr) {
        post(Notification{std::move(name), object, std::move(userInfo)});
    }

    // An empty name observes every notification.
    Subscription addObserver(std::string name, std::function<void(const Notification&)> observer);

private:
    Broadcast<Notification> notifications_;
};

}  // namespace tamsel::platform
