// The thread channel: order, closing from either end, waiting.
#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace dw {
namespace {

TEST(Channel, DeliversInOrderAndReadsEmptyWithoutWaiting) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_FALSE(rx.disconnected());
}

TEST(Channel, ClosedByTheLastSenderAfterWhatItSent) {
    auto [tx, rx] = make_channel<std::string>();
    auto second = tx.clone();
    tx.send("a");
    tx.release();
    EXPECT_FALSE(rx.disconnected());  // a clone still sends
    second.send("b");
    second.release();
    EXPECT_FALSE(rx.disconnected());  // values are still queued
    EXPECT_EQ(rx.recv(), "a");
    EXPECT_EQ(rx.recv(), "b");
    EXPECT_EQ(rx.recv(), std::nullopt);  // does not wait once closed
    EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.connected());
    rx.release();
    EXPECT_FALSE(tx.connected());
    EXPECT_FALSE(tx.send(5));
    Sender<int> empty;
    EXPECT_FALSE(empty.send(1));
}

TEST(Channel, RecvWaitsForAnotherThread) {
    auto [tx, rx] = make_channel<int>();
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 100; ++i) tx.send(i);
    });
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rx.recv(), i);
    producer.join();
    EXPECT_EQ(rx.recv(), std::nullopt);
}

}  // namespace
}  // namespace dw
