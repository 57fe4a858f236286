// The reports window's first read, begun as it opens: read once whoever gets to it first,
// handed out once, only for its days, while fresh, and never as a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "desktop/shell/reports_prefetch.hpp"
#include "desktop/shell/runtime.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;
using Clock = ReportsPrefetch::Clock;

// Waits until the tasks queued on a one-worker runtime before now have run.
void drain(Runtime& runtime) {
    std::latch ran{1};
    ASSERT_TRUE(runtime.spawn([&] { ran.count_down(); }));
    ran.wait();
}

class ReportsPrefetchTest : public ::testing::Test {
protected:
    // A read that counts its runs and answers the reply for that run.
    ReportsPrefetch::Read counted(CommandResult reply = std::string(R"({"nights":[]})")) {
        return [this, reply] {
            ++reads;
            return reply;
        };
    }

    // Keeps the runtime's only worker busy until released: a read begun meanwhile waits.
    void occupy_the_worker() {
        ASSERT_TRUE(runtime.spawn([this] { release.wait(); }));
    }

    // Declared before the runtime: its worker uses them until it is joined.
    std::atomic<int> reads{0};
    std::latch release{1};
    Runtime runtime{RuntimeOptions{.max_workers = 1, .max_blocking = 1}};
    ReportsPrefetch prefetch;
    const Clock::time_point t0 = Clock::now();
};

TEST_F(ReportsPrefetchTest, AReadBegunOnAWorkerIsHandedOutOnce) {
    prefetch.begin(runtime, 120, counted(), t0);
    EXPECT_EQ(prefetch.take(120, t0 + 1s), R"({"nights":[]})");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(prefetch.take(120, t0 + 1s), std::nullopt);  // the next ask reads anew
    release.count_down();
}

TEST_F(ReportsPrefetchTest, ATakeBeforeTheWorkerRunsTheReadItselfAndTheWorkerThenDoesNot) {
    occupy_the_worker();
    prefetch.begin(runtime, 120, counted(), t0);
    EXPECT_EQ(prefetch.take(120, t0), R"({"nights":[]})");
    release.count_down();
    drain(runtime);
    EXPECT_EQ(reads, 1);
}

TEST_F(ReportsPrefetchTest, ATakeWhileTheReadRunsWaitsForIt) {
    std::latch running{1};
    std::latch finish{1};
    prefetch.begin(runtime, 120, [&]() -> CommandResult {
        running.count_down();
        finish.wait();
        ++reads;
        return std::string("[1]");
    }, t0);
    running.wait();
    auto taken = std::async(std::launch::async, [&] { return prefetch.take(120, t0 + 1s); });
    EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout);
    finish.count_down();
    EXPECT_EQ(taken.get(), "[1]");
    EXPECT_EQ(reads, 1);
    release.count_down();
}

// Not handed out, and the caller reads itself: a queued read no one takes is not run.
TEST_F(ReportsPrefetchTest, OtherDaysAStaleReadOrAFailureAreNotHandedOut) {
    const struct {
        const char* name;
        std::uint32_t days;
        Clock::duration after;
        CommandResult reply;
        int reads;  // runs of the kept read
    } cases[] = {
        {"other days", 30, 1s, std::string("[]"), 0},
        {"no longer fresh", 120, ReportsPrefetch::kFresh + 1ms, std::string("[]"), 0},
        {"a failure", 120, 1s, unexpected(std::string("Driver not initialized")), 1},
    };
    for (const auto& c : cases) {
        ReportsPrefetch kept;
        std::latch busy{1};
        Runtime one{RuntimeOptions{.max_workers = 1, .max_blocking = 1}};
        ASSERT_TRUE(one.spawn([&] { busy.wait(); }));
        reads = 0;
        kept.begin(one, 120, counted(c.reply), t0);
        EXPECT_EQ(kept.take(c.days, t0 + c.after), std::nullopt) << c.name;
        busy.count_down();
        drain(one);
        EXPECT_EQ(reads, c.reads) << c.name;
        EXPECT_EQ(kept.take(120, t0 + 1s), std::nullopt) << c.name << ": taken once";
    }
    release.count_down();
}

TEST_F(ReportsPrefetchTest, AReadThatThrowsIsAFailureNotAHang) {
    prefetch.begin(runtime, 120, []() -> CommandResult { throw std::runtime_error("disk gone"); }, t0);
    EXPECT_EQ(prefetch.take(120, t0), std::nullopt);
    release.count_down();
}

TEST_F(ReportsPrefetchTest, ANewerReadTakesThePlaceOfTheOneBefore) {
    prefetch.begin(runtime, 120, counted(std::string("[\"old\"]")), t0);
    prefetch.begin(runtime, 120, counted(std::string("[\"new\"]")), t0 + 2s);
    EXPECT_EQ(prefetch.take(120, t0 + 3s), "[\"new\"]");
    release.count_down();
}

}  // namespace
}  // namespace dw::test
