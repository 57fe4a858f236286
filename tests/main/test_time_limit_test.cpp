#include "tests/main/test_time_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace dw::test {
namespace {

using namespace std::chrono_literals;

const ::testing::TestInfo& this_test() { return *::testing::UnitTest::GetInstance()->current_test_info(); }

TEST(TestTimeLimit, ATestPastItsLimitEndsTheProgramNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestTimeLimit limit(50ms);
            limit.OnTestStart(this_test());
            std::this_thread::sleep_for(10s);
        },
        ::testing::ExitedWithCode(1),
        "TestTimeLimit.ATestPastItsLimitEndsTheProgramNamingIt is still running after its time limit of 0.05 s");
}

TEST(TestTimeLimit, EachTestHasALimitOfItsOwn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Four tests of 150 ms under a limit of 400 ms: together longer than the limit, each within it.
    EXPECT_EXIT(
        {
            TestTimeLimit limit(400ms);
            for (int i = 0; i < 4; ++i) {
                limit.OnTestStart(this_test());
                std::this_thread::sleep_for(150ms);
                limit.OnTestEnd(this_test());
            }
            // Between tests no limit runs.
            std::this_thread::sleep_for(600ms);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(TestTimeLimit, TheEnvironmentGivesWholeSecondsAboveZero) {
    const struct {
        const char* value;
        std::optional<std::chrono::seconds> limit;
    } cases[] = {
        {nullptr, std::nullopt}, {"300", 300s}, {"1", 1s},          {"0", std::nullopt},  {"-5", std::nullopt},
        {"", std::nullopt},      {"12x", std::nullopt}, {" 3", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    const char* saved = std::getenv("DW_TEST_LIMIT_S");
    const std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) ::setenv("DW_TEST_LIMIT_S", c.value, 1);
        else ::unsetenv("DW_TEST_LIMIT_S");
        EXPECT_EQ(test_limit_from_environment(), c.limit);
    }
    if (kept) ::setenv("DW_TEST_LIMIT_S", kept->c_str(), 1);
    else ::unsetenv("DW_TEST_LIMIT_S");
}

}  // namespace
}  // namespace dw::test
