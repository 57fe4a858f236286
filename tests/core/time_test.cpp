#include "core/time.hpp"

#include <gtest/gtest.h>

using namespace dw;
using namespace std::chrono;

namespace {
const Instant kBase = Instant{seconds{1781654400}};  // 2026-06-17T00:00:00Z
}

TEST(Rfc3339, WritesFewestFractionDigits) {
    struct Case { Nanos add; const char* z; };
    for (auto c : {Case{0ns, "2026-06-17T00:00:00Z"}, Case{7ms, "2026-06-17T00:00:00.007Z"},
                   Case{1ns, "2026-06-17T00:00:00.000000001Z"}, Case{1500ns, "2026-06-17T00:00:00.000001500Z"},
                   Case{1us, "2026-06-17T00:00:00.000001Z"}}) {
        EXPECT_EQ(format_rfc3339_z(kBase + c.add), c.z);
        auto back = parse_rfc3339(c.z);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, kBase + c.add);
    }
    EXPECT_EQ(format_rfc3339_offset(kBase + 7ms), "2026-06-17T00:00:00.007+00:00");
    EXPECT_EQ(format_rfc3339_whole_z(kBase + 999ms), "2026-06-17T00:00:00Z");
    EXPECT_EQ(format_rfc3339_z(Instant{} - 1ns), "1969-12-31T23:59:59.999999999Z");
}

TEST(Rfc3339, ReadsAnyOffsetAndRejectsNonsense) {
    EXPECT_EQ(*parse_rfc3339("2026-06-17T02:00:00+02:00"), kBase);
    EXPECT_EQ(*parse_rfc3339("2026-06-16t19:30:00.5-04:30"), kBase + 500ms);
    EXPECT_EQ(*parse_rfc3339("2026-06-17 00:00:00.1234567891z"), kBase + 123456789ns);
    for (const char* bad : {"", "2026-06-17", "2026-06-17T00:00:00", "2026-02-30T00:00:00Z",
                            "2026-06-17T24:00:00Z", "2026-06-17T00:00:00+0200", "2026-06-17T00:00:00Zjunk",
                            "9999-12-31T23:59:59Z", "2026-06-17T00:00:00.Z"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(SecondsNanos, FloorFormAndRangeChecks) {
    auto sn = to_seconds_nanos(-1500ms);
    EXPECT_EQ(sn.seconds, -2);
    EXPECT_EQ(sn.nanos, 500'000'000u);
    EXPECT_EQ(*from_seconds_nanos(-2, 500'000'000), -1500ms);
    EXPECT_FALSE(from_seconds_nanos(1, 1'000'000'000));
    EXPECT_FALSE(from_seconds_nanos(INT64_MAX / 1000, 0));
    Instant out;
    EXPECT_FALSE(add_checked(Instant::max(), 1ns, out));
    EXPECT_TRUE(add_checked(kBase, 1s, out));
    EXPECT_EQ(out, kBase + 1s);
}

TEST(DueOrSetBack, DueAtItsInstantOrWhenTheClockWentBehindItsPlanning) {
    const Instant due = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{20};
    struct Case {
        const char* what;
        Nanos now_from_due;
        bool due;
    };
    const Case cases[] = {
        {"at the instant", Nanos::zero(), true},
        {"after it", std::chrono::hours{24}, true},
        {"just before", -std::chrono::nanoseconds{1}, false},
        {"at the planning", -std::chrono::seconds{60}, false},
        {"behind the planning", -std::chrono::seconds{60} - std::chrono::nanoseconds{1}, true},
        {"a day back", -std::chrono::hours{24}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(due_or_set_back(due, std::chrono::seconds{60}, due + c.now_from_due), c.due) << c.what;
    EXPECT_FALSE(due_or_set_back(Instant::min() + std::chrono::seconds{1}, std::chrono::seconds{60}, Instant::min()))
        << "no planning instant below the range";
}
