#include "platform/cancellation.hpp"

namespace tamsel::platform {

LinkedStopSource::LinkedStopSource(std::initializer_list<std::stop_token> linked) {
    callbacks_.reserve(linked.size());
    for (const auto& token : linked) {
        link(token);
    }
}

void LinkedStopSource::link(const std::stop_token& token) {
    if (!token.stop_possible()) {
        return;
    }
    // The callback runs inline right here when the token is already stopped.
    callbacks_.push_back(std::make_unique<Callback>(token, Forward{source_}));
}

}  // namespace tamsel::platform
