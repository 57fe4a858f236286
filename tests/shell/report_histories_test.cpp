// get_reports_data over histories as the driver writes them: the night rows and both
// streak numbers date every event by the night whose window it happened in and read its
// hour in that window's zone, and agree with each other.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/streaks.hpp"
#include "tests/shell/support/reports_fixture.hpp"

namespace dw::test {
namespace {

constexpr const char* kNewYork = "America/New_York";

// The rows the driver writes, in the zone the system had when it wrote them.
class History {
public:
    // Writes one row: zone, type, local time there, payload.
    using Writer = std::function<void(std::string_view, std::string_view, std::string_view, const json::Sorted&)>;
    explicit History(Writer log) : log_(std::move(log)) {}

    History& in(const char* zone) {
        zone_ = zone;
        return *this;
    }
    // window_started at `time` ("2026-04-05T21:30:00") for `night`.
    History& start(const std::string& night, const std::string& time) {
        return row("window_started", time, {{"night", night}, {"planned_end", "-"}, {"window", "21:30-06:00"}});
    }
    History& grace(const std::string& time, const char* app) {
        return row("grace_started", time, {{"app_id", app}, {"grace_seconds_given", 300}});
    }
    History& fall(const std::string& time, const char* app, int seconds) {
        return row("violation", time,
                   {{"app_id", app}, {"foreground_seconds", seconds}, {"grace_seconds_given", 300},
                    {"window_start_local", "21:30"}});
    }
    History& pause(const std::string& night, const std::string& time) {
        return row("pause_used", time, {{"night", night}});
    }
    History& gap(const std::string& from, const std::string& to, const char* kind) {
        return row("monitoring_gap", to, {{"from", from}, {"kind", kind}, {"slept_seconds", 0}, {"to", to}});
    }
    History& complete(const std::string& time, bool clean, bool unverified = false, const char* ended = "normal") {
        return row("window_completed", time,
                   {{"clean", clean}, {"ended", ended}, {"locked_seconds", 0}, {"unverified", unverified}});
    }
    // A whole kept night: started at 21:30, completed at 06:00 the next morning.
    History& kept(const std::string& night) {
        return start(night, night + "T21:30:00").complete(next_day(night) + "T06:00:00", true);
    }

    static std::string next_day(const std::string& night) {
        auto d = parse_local_date(night);
        return format_local_date(LocalDate{date::sys_days{*d} + date::days{1}});
    }

private:
    History& row(std::string_view type, const std::string& time, const json::Sorted& payload) {
        log_(zone_, type, time, payload);
        return *this;
    }

    Writer log_;
    const char* zone_ = kBerlin;
};

class ReportHistories : public ReportsTest {
protected:
    History history() {
        return History([this](std::string_view zone, std::string_view type, std::string_view time,
                              const json::Sorted& p) { log_event_in(zone, type, local(zone, time), p); });
    }
    static std::string night_text(const json::Ordered& row) {
        std::string out = row["date"].get<std::string>() + " " + row["status"].get<std::string>() + " " +
                          std::to_string(row["streak_at_night"].get<int>());
        if (!row["fall_hour"].is_null())
            out += " @" + std::to_string(row["fall_hour"].get<int>()) + " " +
                   (row["fall_app"].is_null() ? "-" : row["fall_app"].get<std::string>()) + " " +
                   std::to_string(row["past_cutoff_seconds"].get<int>()) + "s";
        return out;
    }
};

struct HistoryCase {
    const char* name;
    const char* local_now;  // in Berlin, where the user lives now
    std::uint32_t days;
    std::function<void(History&)> write;
    std::vector<std::string> last_rows;  // the reply's last rows, oldest first
    std::size_t row_count;
    NightStreaks streaks;
};

TEST_F(ReportHistories, RowsAndStreakCountTheSameNights) {
    const HistoryCase cases[] = {
        // The fall's completion is written at 06:00 on the date of the next night's pause.
        {"a fall, a pause the next night, a kept night", "2026-04-08T12:00:00", 7,
         [](History& h) {
             h.kept("2026-04-02").kept("2026-04-03").kept("2026-04-04");
             h.start("2026-04-05", "2026-04-05T21:30:00")
                 .grace("2026-04-05T23:35:00", "code.exe")
                 .fall("2026-04-05T23:40:00", "code.exe", 300)
                 .complete("2026-04-06T06:00:00", false);
             h.start("2026-04-06", "2026-04-06T21:30:00")
                 .pause("2026-04-06", "2026-04-06T23:15:00")
                 .complete("2026-04-07T06:00:00", true);
             h.kept("2026-04-07");
         },
         {"2026-04-02 clean 1", "2026-04-03 clean 2", "2026-04-04 clean 3", "2026-04-05 fall 0 @23 code.exe 300s",
          "2026-04-06 paused 0", "2026-04-07 clean 1"},
         6, {1, 3}},
        // Off from 23:50 until 00:30 two days later: the start-up closes the night with its
        // fall, and the next night's window opens at once.
        {"a fall, then the computer off until 00:30 two days later", "2026-04-08T12:00:00", 7,
         [](History& h) {
             h.kept("2026-04-02").kept("2026-04-03").kept("2026-04-04");
             h.start("2026-04-05", "2026-04-05T21:30:00").fall("2026-04-05T23:40:00", "code.exe", 300);
             h.gap("2026-04-05T23:50:00+02:00", "2026-04-07T00:30:00", "powered_off")
                 .complete("2026-04-07T00:30:00", false, false, "after_gap");
             h.start("2026-04-06", "2026-04-07T00:30:00").complete("2026-04-07T06:00:00", true);
             h.kept("2026-04-07");
         },
         {"2026-04-02 clean 1", "2026-04-03 clean 2", "2026-04-04 clean 3", "2026-04-05 fall 0 @23 code.exe 300s",
          "2026-04-06 clean 1", "2026-04-07 clean 2"},
         6, {2, 3}},
        // New York until the 12th, Berlin since: each night keeps its own outcome, its
        // hours read where its window was opened.
        {"nights lived in another zone", "2026-03-14T12:00:00", 7,
         [](History& h) {
             h.in(kNewYork).kept("2026-03-08");
             h.start("2026-03-09", "2026-03-09T21:30:00")
                 .fall("2026-03-10T01:15:00", "wezterm-gui.exe", 300)
                 .complete("2026-03-10T06:00:00", false);
             h.kept("2026-03-10");
             h.start("2026-03-11", "2026-03-11T21:30:00")
                 .fall("2026-03-11T22:40:00", "code.exe", 120)
                 .complete("2026-03-12T06:00:00", false);
             h.in(kBerlin).kept("2026-03-12").kept("2026-03-13");
         },
         {"2026-03-08 clean 1", "2026-03-09 fall 0 @1 wezterm-gui.exe 300s", "2026-03-10 clean 1",
          "2026-03-11 fall 0 @22 code.exe 120s", "2026-03-12 clean 1", "2026-03-13 clean 2"},
         6, {2, 2}},
        // Quit after the fall, started again four minutes later: the night completes
        // unverified, and is still the fall it was; so is one whose completion lost it.
        {"a fall followed by a quit", "2026-04-08T12:00:00", 7,
         [](History& h) {
             h.kept("2026-04-04");
             h.start("2026-04-05", "2026-04-05T21:30:00")
                 .grace("2026-04-05T21:30:00", "code.exe")
                 .fall("2026-04-05T21:31:00", "code.exe", 60)
                 .gap("2026-04-05T21:31:30+02:00", "2026-04-05T21:35:00", "unexplained")
                 .complete("2026-04-06T06:00:00", false, true);
             h.start("2026-04-06", "2026-04-06T21:30:00")
                 .fall("2026-04-06T22:00:00", "code.exe", 300)
                 .gap("2026-04-06T22:01:00+02:00", "2026-04-06T22:10:00", "unexplained")
                 .complete("2026-04-07T06:00:00", true, true);
             h.start("2026-04-07", "2026-04-07T21:30:00")
                 .gap("2026-04-07T22:01:00+02:00", "2026-04-07T22:10:00", "unexplained")
                 .complete("2026-04-08T06:00:00", true, true);
         },
         {"2026-04-04 clean 1", "2026-04-05 fall 0 @21 code.exe 60s", "2026-04-06 fall 0 @22 code.exe 300s",
          "2026-04-07 unverified 1"},
         4, {1, 1}},
        // Linked today, before its first window: no night yet.
        {"linked today", "2026-04-08T15:00:00", 120, [](History&) {}, {}, 0, {0, 0}},
        // Linked three days ago: the nights before the first window are none.
        {"linked three days ago", "2026-04-08T12:00:00", 120,
         [](History& h) { h.kept("2026-04-05").kept("2026-04-06").kept("2026-04-07"); },
         {"2026-04-05 clean 1", "2026-04-06 clean 2", "2026-04-07 clean 3"}, 3, {3, 3}},
        // The run began before the listed nights: the last row's count is the streak.
        {"a 130-night streak", "2026-04-08T12:00:00", 120,
         [](History& h) {
             LocalDate night = *parse_local_date("2025-11-29");
             for (int i = 0; i < 130; ++i) {
                 h.kept(format_local_date(night));
                 night = LocalDate{date::sys_days{night} + date::days{1}};
             }
         },
         {"2026-04-06 clean 129", "2026-04-07 clean 130"}, 119, {130, 130}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM events");
        set_local_now(kBerlin, c.local_now);
        History h = history();
        c.write(h);

        const json::Ordered reply = reports(c.days);
        std::vector<std::string> rows;
        for (const auto& row : reply["nights"]) rows.push_back(night_text(row));
        EXPECT_EQ(rows.size(), c.row_count);
        const std::vector<std::string> tail(rows.end() - std::min(rows.size(), c.last_rows.size()), rows.end());
        EXPECT_EQ(tail, c.last_rows);
        EXPECT_EQ(reply["streak_current_days"], c.streaks.current);
        EXPECT_EQ(reply["streak_longest_days"], c.streaks.longest);
        if (!reply["nights"].empty()) {
            EXPECT_EQ(reply["nights"].back()["streak_at_night"], reply["streak_current_days"]);
        }
    }
}

}  // namespace
}  // namespace dw::test
