#include "core/local_date.hpp"

#include <gtest/gtest.h>

using namespace dw;

TEST(LocalDate, ReadsAndWritesTheDateForm) {
    const LocalDate d{date::year{2026}, date::month{3}, date::day{9}};
    EXPECT_EQ(format_local_date(d), "2026-03-09");
    EXPECT_EQ(format_local_date(LocalDate{date::year{33}, date::month{1}, date::day{1}}), "0033-01-01");
    ASSERT_TRUE(parse_local_date("2026-03-09"));
    EXPECT_EQ(*parse_local_date("2026-03-09"), d);
    EXPECT_TRUE(parse_local_date("2024-02-29"));
    for (const char* bad : {"2026-3-09", "2026-03-9", "2026/03/09", "2026-02-29", "2026-13-01", "2026-00-10",
                            "2026-03-09T00:00", " 2026-03-09", "", "+026-03-09"})
        EXPECT_FALSE(parse_local_date(bad)) << bad;
}
