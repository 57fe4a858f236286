#include "desktop/shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "desktop/shell/command_reply.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

// A gate that holds tasks until it is opened.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool wait_for_waiters(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return waiting_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST(Runtime, BlockingTasksGiveTheirValueOrTheTextOfWhatTheyThrew) {
    Runtime runtime;
    EXPECT_EQ(runtime.run_blocking([] { return 42; }).value(), 42);
    auto thrown = runtime.run_blocking([]() -> int { throw std::runtime_error("catalog parser exploded"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "catalog parser exploded");
    auto odd = runtime.run_blocking([] { throw 7; });
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "task failed with an unknown error");
}

TEST(Runtime, WorkersWaitingOnBlockingTasksNeverStarveThem) {
    // Every worker waits on a blocking task: with one pool this would hang.
    Runtime runtime({.max_workers = 2, .max_blocking = 2});
    std::vector<std::future<int>> results;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_shared<std::promise<int>>();
        results.push_back(p->get_future());
        ASSERT_TRUE(runtime.spawn([&runtime, p, i] { p->set_value(runtime.run_blocking([i] { return i; }).value()); }));
    }
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(results[i].wait_for(30s), std::future_status::ready);
        EXPECT_EQ(results[i].get(), i);
    }
}

TEST(Runtime, EightStuckBodiesLeaveAWorkerForTheNinth) {
    Runtime runtime;
    Gate gate;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(runtime.spawn([&] { gate.wait(); }));
    ASSERT_TRUE(gate.wait_for_waiters(8));
    std::promise<void> ninth;
    ASSERT_TRUE(runtime.spawn([&] { ninth.set_value(); }));
    EXPECT_EQ(ninth.get_future().wait_for(30s), std::future_status::ready);
    gate.open();
}

TEST(CommandReplyTest, AnswersOnceFromAnyThreadAndADroppedReplyStillAnswers) {
    std::vector<CommandResult> seen;
    std::mutex mutex;
    auto sink = [&](CommandResult r) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(r));
    };
    {
        CommandReply reply(sink);
        std::thread([&] { reply.ok("null"); }).join();
        EXPECT_TRUE(reply.answered());
    }
    { CommandReply forgotten(sink); }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(*seen[0], "null");
    EXPECT_EQ(seen[1].error(), NO_REPLY_TEXT);
}

TEST(CommandReplyDeathTest, ASecondAnswerIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(
        {
            CommandReply reply([](CommandResult) {});
            reply.ok("1");
            reply.fail("again");
        },
        "answered twice");
}

}  // namespace
}  // namespace dw
