#include "platform/cancellation.hpp"

#include <gtest/gtest.h>

using tamsel::platform::Cancelled;
using tamsel::platform::checkCancellation;
using tamsel::platform::LinkedStopSource;

TEST(CancellationTest, CheckCancellationFailsOnlyOnceStopIsRequested) {
    std::stop_source source;
    EXPECT_TRUE(checkCancellation(source.get_token()).has_value());
    EXPECT_TRUE(checkCancellation(std::stop_token{}).has_value()) << "a token that cannot stop";
    source.request_stop();
    const auto result = checkCancellation(source.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Cancelled{});
}

TEST(LinkedStopSourceTest, StopsWhenAnyLinkedTokenStops) {
    for (int which = 0; which < 2; ++which) {
        std::stop_source parent;
        std::stop_source other;
        LinkedStopSource linked{parent.get_token(), other.get_token()};
        EXPECT_FALSE(linked.token().stop_requested());
        (which == 0 ? parent : other).request_stop();
        EXPECT_TRUE(linked.token().stop_requested()) << "linked token " << which;
    }
}

TEST(LinkedStopSourceTest, OwnStopDoesNotReachTheLinkedSources) {
    std::stop_source parent;
    LinkedStopSource child{parent.get_token()};
    child.requestStop();
    EXPECT_TRUE(child.stopRequested());
    EXPECT_FALSE(parent.stop_requested());
}

TEST(LinkedStopSourceTest, LinkingAStoppedTokenStopsAtOnce) {
    std::stop_source parent;
    parent.request_stop();
    LinkedStopSource child;
    EXPECT_FALSE(child.stopRequested());
    child.link(parent.get_token());
    EXPECT_TRUE(child.stopRequested());
}

TEST(LinkedStopSourceTest, KeepsForwardingAfterAMove) {
    std::stop_source parent;
    LinkedStopSource original{parent.get_token()};
    LinkedStopSource moved = std::move(original);
    const auto token = moved.token();
    parent.request_stop();
    EXPECT_TRUE(token.stop_requested());
}

TEST(LinkedStopSourceTest, ParentMayStopAfterTheLinkIsGone) {
    std::stop_source parent;
    std::stop_token childToken;
    {
        LinkedStopSource child{parent.get_token()};
        childToken = child.token();
    }
    parent.request_stop();
    EXPECT_FALSE(childToken.stop_requested()) << "the link ended with the child source";
}
