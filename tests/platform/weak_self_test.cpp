#include "platform/weak_self.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/main_thread.hpp"

namespace tamsel::platform {
namespace {

// An owner whose answers land in a log the test keeps, so that nothing of the owner is read once it
// is gone.
struct Owner {
    explicit Owner(std::string& log) : log(log) {}
    std::string& log;
    WeakSelf<Owner> self{this};
};

enum class Fate { lives, destroyed, endedEarly };

// Whether the owner of a guarded callable still answers when the callable runs.
struct Case {
    const char* name;
    Fate fate;
    bool answers;
};

constexpr Case kCases[] = {
    {"while the owner lives", Fate::lives, true},
    {"after the owner is destroyed", Fate::destroyed, false},
    {"after the owner ended its token, still alive", Fate::endedEarly, false},
};

void meet(Fate fate, std::optional<Owner>& owner) {
    if (fate == Fate::destroyed) owner.reset();
    if (fate == Fate::endedEarly) owner->self.end();
}

class WeakSelfTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }
};

TEST_F(WeakSelfTest, AGuardedCallableAndAWeakReferenceReachTheOwnerOnlyWhileItsTokenLasts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string log;
        std::optional<Owner> owner(std::in_place, log);
        std::function<void(std::string)> answer = owner->self.guard([&log](std::string text) { log += text; });
        const WeakRef<Owner> ref = owner->self.weak();
        Owner* const address = &*owner;

        meet(c.fate, owner);
        answer("answered");

        EXPECT_EQ(log, c.answers ? "answered" : "");
        EXPECT_EQ(ref.get(), c.answers ? address : nullptr);
    }
}

// A worker copies the guarded callable and posts it back; the owner meets its fate before the main
// thread gets to it. Under AddressSanitizer a callable that reached a destroyed owner fails here.
TEST_F(WeakSelfTest, ACallableCopiedOnAWorkerAndPostedBackChecksTheOwnerOnTheMainThread) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string log;
        std::optional<Owner> owner(std::in_place, log);
        auto ran = std::make_shared<bool>(false);
        std::function<void()> answer = owner->self.guard([owner = &*owner] { owner->log += "answered"; });
        std::thread([answer, ran] {
            MainThread::post([answer, ran]() mutable {
                answer();
                *ran = true;
            });
        }).join();

        meet(c.fate, owner);
        ASSERT_TRUE(MainThread::runUntil([&] { return *ran; }));

        EXPECT_EQ(log, c.answers ? "answered" : "");
    }
}

}  // namespace
}  // namespace tamsel::platform
