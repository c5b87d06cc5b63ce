#include "records/in_progress_rucks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tamsel::records {
namespace {

using platform::Uuid;

TEST(InProgressRuckTrackerTest, AddReplaceLookUpAndRemove) {
    InProgressRuckTracker tracker;
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_FALSE(tracker.context(a));
    EXPECT_FALSE(tracker.contains(a));

    tracker.add(a, {"main", "page:1", "openAI"});
    tracker.add(a, {"trips", std::nullopt, "runway"});
    EXPECT_EQ(tracker.context(a), (InProgressRuckContext{"trips", std::nullopt, "runway"}));
    EXPECT_TRUE(tracker.contains(a));

    tracker.remove(b);
    EXPECT_TRUE(tracker.contains(a));
    tracker.remove(a);
    EXPECT_FALSE(tracker.contains(a));
    EXPECT_FALSE(tracker.context(a));
}

TEST(InProgressRuckTrackerTest, IdsNotInProgressKeepsOrderAndRepeats) {
    InProgressRuckTracker tracker;
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_TRUE(tracker.idsNotInProgress({}).empty());
    EXPECT_EQ(tracker.idsNotInProgress({a, b, a}), (std::vector<Uuid>{a, b, a}));
    tracker.add(b, {"main", std::nullopt, "gemini"});
    EXPECT_EQ(tracker.idsNotInProgress({a, b, a}), (std::vector<Uuid>{a, a}));
}

TEST(InProgressRuckTrackerTest, OneTrackerServesAllThreads) {
    InProgressRuckTracker tracker;
    const Uuid id = Uuid::random();
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                tracker.add(id, {"c" + std::to_string(i), std::nullopt, "openAI"});
                (void)tracker.context(id);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(tracker.contains(id));
    tracker.remove(id);
    EXPECT_FALSE(tracker.contains(id));
}

}  // namespace
}  // namespace tamsel::records
