// A time limit on each test of a test program: a test still running when its limit passes
// ends the program with a line that names it, so that a hang fails at once and by name,
// also where one process runs many tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dw::test {

class TestTimeLimit : public ::testing::EmptyTestEventListener {
public:
    explicit TestTimeLimit(std::chrono::milliseconds limit);
    ~TestTimeLimit() override;
    TestTimeLimit(const TestTimeLimit&) = delete;
    TestTimeLimit& operator=(const TestTimeLimit&) = delete;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    void watch();

    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;  // the running test's full name; empty between tests
    std::chrono::steady_clock::time_point deadline_;
    bool stopping_ = false;
    std::thread watcher_;
};

// The limit the environment variable DW_TEST_LIMIT_S gives in whole seconds (CTest sets
// it), or none when it is unset or not a number of seconds above zero.
std::optional<std::chrono::seconds> test_limit_from_environment();

}  // namespace dw::test
