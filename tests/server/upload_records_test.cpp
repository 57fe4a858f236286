// The uploads' wire records and the jitter of their back-off.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "desktop/server/upload_records.hpp"
#include "desktop/server/upload_retry.hpp"
#include "tests/support/instants.hpp"

using namespace dw;
using namespace std::chrono_literals;
using dw::test::at;

TEST(UploadReplies, AckedSeqAndAcceptedReadStrictly) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;  // none: undecodable
    };
    const Case cases[] = {
        {R"({"acked_seq":42})", 42},
        {R"({"status":"ok","acked_seq":42,"note":[1,2]})", 42},
        {"[42]", 42},
        {R"({"acked_seq":18446744073709551615})", 18446744073709551615ull},
        {R"({"acked_seq":1,"acked_seq":2})", std::nullopt},
        {R"({"acked_seq":-1})", std::nullopt},
        {R"({"acked_seq":4.5})", std::nullopt},
        {R"({"acked_seq":"4"})", std::nullopt},
        {R"({"acked_seq":true})", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {"[1,2]", std::nullopt},
        {"42", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto tree = json::parse(c.text);
        ASSERT_TRUE(tree);
        auto r = read_sync_response(*tree);
        ASSERT_EQ(r.has_value(), c.value.has_value()) << (r ? "" : r.error().to_string());
        if (r) {
            EXPECT_EQ(r->acked_seq, *c.value);
        }
    }

    auto big = json::parse(R"({"accepted":4294967296})");
    ASSERT_TRUE(big);
    EXPECT_FALSE(read_usage_sync_response(*big)) << "accepted is 32-bit";
    auto one = json::parse("[7]");
    ASSERT_TRUE(one);
    ASSERT_TRUE(read_usage_sync_response(*one));
    EXPECT_EQ(read_usage_sync_response(*one)->accepted, 7u);
}

TEST(UploadRows, EventRowsAreRewrittenInTheUploadForm) {
    EventRow row;
    row.seq = 9;
    row.event_id = "id-9";
    row.occurred_at = at("2026-12-16T03:00:00.5+01:00");
    row.local_tz = "Europe/Berlin";
    row.type = "pause_used";
    row.payload = json::Sorted::parse(R"({"night":"2026-12-15","a":"\u00e9"})");

    std::string out = "[";
    serialize_event_row(event_upload_row(row), out);
    EXPECT_EQ(out, R"([{"event_id":"id-9","seq":9,"occurred_at":"2026-12-16T02:00:00.500+00:00",)"
                   R"("local_tz":"Europe/Berlin","type":"pause_used","payload":{"a":"é","night":"2026-12-15"}})");
}

TEST(UploadRows, UsageRowsCarryADisplayNameOnlyWhenKnown) {
    HourlyUsageRecord record{at("2024-05-01T22:00:00Z"), "code.exe", "Europe/Berlin", 3600, false};
    std::string with_name;
    serialize_usage_row(usage_upload_row(record, {{"code.exe", "Code \"Insiders\""}}), with_name);
    EXPECT_EQ(with_name, R"({"hour_start_utc":"2024-05-01T22:00:00Z","bundle_id":"code.exe",)"
                         R"("local_tz":"Europe/Berlin","active_seconds":3600,"display_name":"Code \"Insiders\""})");
    std::string without;
    serialize_usage_row(usage_upload_row(record, {{"other.exe", "Other"}}), without);
    EXPECT_EQ(without, R"({"hour_start_utc":"2024-05-01T22:00:00Z","bundle_id":"code.exe",)"
                       R"("local_tz":"Europe/Berlin","active_seconds":3600})");
}

TEST(UploadBackoff, JitterIsTheSubSecondNanosModuloHalfTheBackoffPlusOne) {
    struct Case {
        std::chrono::milliseconds backoff;
        const char* wall;
        std::chrono::milliseconds jitter;
    };
    const Case cases[] = {
        {100ms, "2026-12-16T02:00:00Z", 0ms},
        {100ms, "2026-12-16T02:00:00.000000050Z", 50ms},
        {100ms, "2026-12-16T02:00:00.000000051Z", 0ms},
        {200ms, "2026-12-16T02:00:00.000000250Z", 48ms},
        {10000ms, "2026-12-16T02:00:00.999999999Z", 39ms},
        {100ms, "1969-12-31T23:59:59.000000049Z", 0ms},  // before 1970: n is 0
    };
    for (const auto& c : cases) EXPECT_EQ(backoff_jitter(c.backoff, at(c.wall)), c.jitter) << c.wall;
}
