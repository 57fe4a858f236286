// The one-shot reply channel: a reply is either taken by the requester or handed back to
// the driver, never lost in between.
#include "desktop/driver/reply_channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace dw;
using namespace std::chrono_literals;

TEST(ReplyChannel, DeliversOnce) {
    auto [tx, rx] = make_reply_channel<std::unique_ptr<int>>();
    EXPECT_TRUE(tx.send(std::make_unique<int>(7)));
    auto reply = rx.recv_for(5s);  // already there: no waiting
    ASSERT_TRUE(reply);
    EXPECT_EQ(**reply, 7);

    // A spent sender gives the value back.
    auto again = tx.send(std::make_unique<int>(8));
    ASSERT_FALSE(again);
    EXPECT_EQ(*again.error(), 8);
}

TEST(ReplyChannel, AReplyAfterTheRequesterGaveUpComesBack) {
    auto [tx, rx] = make_reply_channel<std::unique_ptr<int>>();
    auto gave_up = rx.recv_for(0ms);
    ASSERT_FALSE(gave_up);
    EXPECT_EQ(gave_up.error(), ReplyFailure::TimedOut);
    auto sent = tx.send(std::make_unique<int>(3));
    ASSERT_FALSE(sent);
    ASSERT_TRUE(sent.error());
    EXPECT_EQ(*sent.error(), 3);

    auto [tx2, rx2] = make_reply_channel<int>();
    rx2.release();
    auto refused = tx2.send(4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), 4);
}

TEST(ReplyChannel, ASenderDroppedUnansweredEndsTheWait) {
    auto [tx, rx] = make_reply_channel<int>();
    tx.release();
    auto reply = rx.recv_for(1h);  // returns at once, not after the hour
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), ReplyFailure::Dropped);

    // Also while the requester is already waiting.
    auto [tx2, rx2] = make_reply_channel<int>();
    std::thread dropper([sender = std::move(tx2)]() mutable { sender.release(); });
    auto late = rx2.recv_for(1h);
    dropper.join();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), ReplyFailure::Dropped);
}

TEST(ReplyChannel, ARaceBetweenReplyAndTimeOutLosesNothing) {
    for (int i = 0; i < 200; ++i) {
        auto [tx, rx] = make_reply_channel<std::unique_ptr<int>>();
        bool came_back = false;
        std::thread driver([&, sender = std::move(tx)]() mutable {
            auto sent = sender.send(std::make_unique<int>(i));
            came_back = !sent && sent.error() && *sent.error() == i;
        });
        auto reply = rx.recv_for(std::chrono::microseconds(i % 50));
        driver.join();
        const bool received = reply && *reply && **reply == i;
        EXPECT_NE(received, came_back) << "round " << i;
    }
}
