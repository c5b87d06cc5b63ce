#pragma once

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "accounts/request_helpers.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::accounts::testing {

class AlwaysOnline final : public Connectivity {
public:
    bool isNetworkAvailable() const override { return true; }
};

inline ServiceLoader directLoader() {
    return ServiceLoader(std::make_shared<tolms::DefaultTransport>(), std::make_shared<AlwaysOnline>(),
                         platform::Clock::real(), {});
}

// Starts an operation that answers through a callback and runs the main loop until it has.
template <class Result>
Result await(const std::function<void(std::function<void(Result)>)>& start) {
    std::optional<Result> result;
    start([&](Result value) {
        EXPECT_TRUE(platform::MainThread::isMainThread());
        result.emplace(std::move(value));
    });
    EXPECT_TRUE(platform::MainThread::runUntil([&] { return result.has_value(); }));
    return std::move(*result);
}

inline void awaitDone(const std::function<void(std::function<void()>)>& start) {
    bool done = false;
    start([&] { done = true; });
    EXPECT_TRUE(platform::MainThread::runUntil([&] { return done; }));
}

}  // namespace tamsel::accounts::testing
