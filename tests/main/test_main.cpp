// The main of the test programs: GoogleTest's, with a time limit on each test when
// DW_TEST_LIMIT_S gives one (CTest does).
#include <gtest/gtest.h>

#include <memory>

#include "tests/main/test_time_limit.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const auto limit = dw::test::test_limit_from_environment()) {
        // The listener list owns what it is given.
        ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<dw::test::TestTimeLimit>(*limit).release());
    }
    return RUN_ALL_TESTS();
}
