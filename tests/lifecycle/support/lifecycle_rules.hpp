// The rules every night must keep, checked from what the agent leaves behind (its event
// rows, its status, its files) against a model of the night built only from the inputs
// the lifecycle gave it: what was in front, whether the session was awake and unlocked,
// whether the agent ran, and which pause and override the person asked for. The model
// follows the rules as the product states them, not the driver's code.
#pragma once

#include <date/tz.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/time.hpp"
#include "desktop/driver/shared_status.hpp"
#include "tests/driver/support/stored_events.hpp"

namespace dw::lifecycle {

struct Finding {
    std::string rule;    // a short name, the same for every instance of the fault
    std::string detail;  // what was seen, when
};

// The person's side of the night as the model sees it.
struct Present {
    bool running = false;
    bool locked = false;
    bool asleep = false;
    bool front_watched = false;
    std::string front_app;  // application id, empty for none
};

class NightRules {
public:
    explicit NightRules(std::uint32_t grace_seconds) : grace_(std::chrono::seconds{grace_seconds}) {}

    Present present;
    bool trace = false;

    // Findings so far, each rule reported once.
    const std::vector<Finding>& findings() const { return findings_; }

    // ---- inputs, as the lifecycle makes them -------------------------------------
    // Real time passes (awake or not) with the present unchanged.
    void elapse(Nanos d) {
        if (counting()) counted_ += d;
        real_ += d;
        // The agent drops the countdown within a few passes of the away limit.
        if (armed_ && away_ && real_ - away_since_ >= kAwayLimit + kLate) {
            // The away limit drops the countdown; with no agent to see it, when is unclear.
            if (!present.running) uncertain_ = true;
            disarm();
        }
        if (overridden_ && real_ >= override_until_) expire_override();
    }
    // When the model next expects something of the agent: the countdown's end, an
    // override's end, the away limit. The lifecycle runs passes at these instants.
    std::optional<Nanos> next_due() const {
        std::optional<Nanos> due;
        auto take = [&](Nanos at) {
            if (at > real_ && (!due || at < *due)) due = at;
        };
        if (counting() && counted_ < grace_) take(real_ + (grace_ - counted_));
        if (counting() && counted_ >= grace_ && counted_ < grace_ + kLate) take(real_ + (grace_ + kLate - counted_));
        if (overridden_) take(override_until_);
        if (armed_ && away_) {
            take(away_since_ + kAwayLimit + std::chrono::milliseconds{200});
            take(away_since_ + kAwayLimit + kLate);
        }
        return due;
    }
    Nanos real() const { return real_; }

    void front(std::string app_id, bool watched) {
        const bool was_watched = present.front_watched;
        present.front_app = std::move(app_id);
        present.front_watched = watched;
        if (!present.running || paused_ || !window_open_ || night_fell_) return;
        if (overridden_) {
            if (present.front_app == override_app_) override_front_ = true;
            else if (watched) {
                overridden_ = false;
                arm(present.front_app);
            } else override_front_ = false;
            return;
        }
        if (present.locked || present.asleep) return;
        if (armed_) {
            if (!watched && !away_) {
                away_ = true;
                away_since_ = real_;
            } else if (watched && away_) {
                // Back at the limit: the agent may have resumed the countdown or dropped
                // it; its grace_resolved row tells which.
                limit_return_ = real_ - away_since_ > std::chrono::milliseconds{118500};
                away_ = false;
                grace_app_ = present.front_app;
            }
            return;
        }
        if (watched && !was_watched) arm(present.front_app);
        else if (watched && was_watched && !armed_) arm(present.front_app);
    }
    void lock() { present.locked = true; }
    void unlock() {
        present.locked = false;
        judge_at_the_present();
    }
    void suspend() { present.asleep = true; }
    void resume() {
        present.asleep = false;
        judge_at_the_present();
    }
    void agent_stopped(Instant wall_now) {
        present.running = false;
        // The last heartbeat was at most 30 s before the end; the start itself counts.
        alive_floor_ = wall_now - std::chrono::seconds{31};
        if (run_start_ && *run_start_ > *alive_floor_) alive_floor_ = run_start_;
        down_since_ = real_;
        if (armed_ && away_) uncertain_ = true;
    }
    void agent_started(Instant wall_now, bool rebooted) {
        present.running = true;
        if (rebooted) present.locked = false;
        const Nanos down = real_ - down_since_;
        if (window_open_ && !rebooted && down > longest_unexplained_down_) longest_unexplained_down_ = down;
        run_start_ = wall_now;
        next_floor_ = wall_now;
        just_started_ = true;
        // A countdown restored at start follows the present; an override in force goes on.
        if (overridden_ && present.front_watched && present.front_app != override_app_ && window_open_ &&
            !paused_) {
            overridden_ = false;
            arm(present.front_app);
        } else if (overridden_) {
            override_front_ = present.front_app == override_app_;
        }
        if (!armed_ && !overridden_ && window_open_ && !paused_ && !night_fell_ && present.front_watched) {
            // Started behind the lock screen, the agent judges what is in front at the unlock.
            if (present.locked || present.asleep) judge_pending_ = true;
            else arm(present.front_app);
        }
    }
    void wall_moved(Nanos by) {
        wall_jumps_ = true;
        if (window_open_) night_wall_jump_ = true;
        if (armed_ && away_) uncertain_ = true;
        if (by < Nanos::zero()) clock_set_back_ = true;
        (void)by;
    }
    void zone_moved() {
        zone_moves_ = true;
        if (window_open_) night_zone_move_ = true;
    }
    void override_asked() { override_asked_ = true; }
    void pause_answered(bool applied) {
        if (!applied) return;
        if (armed_ || overridden_)
            add("pause granted during a countdown or an override", "at " + when());
        paused_ = true;
        disarm();
    }

    // ---- what the agent left behind ----------------------------------------------
    struct Seen {
        const std::vector<test::StoredEvent>* rows = nullptr;  // every row so far
        StatusSnapshot status;
        Instant wall_now{};
        std::map<std::string, std::optional<std::string>> files;  // name -> text
        bool paused_today_in_config = false;
    };
    // After each step of the lifecycle and its passes.
    void observe(const Seen& seen) {
        const auto& rows = *seen.rows;
        for (; next_row_ < rows.size(); ++next_row_) take_row(rows[next_row_], seen);
        if (carry_at_ && !window_open_) {  // no night opened at once: nothing goes on
            carry_at_.reset();
            disarm();
            overridden_ = false;
        }
        just_started_ = false;
        override_asked_ = false;
        if (next_floor_) alive_floor_ = std::exchange(next_floor_, std::nullopt);

        // The files the agent writes always parse.
        for (const auto& [name, text] : seen.files)
            if (text && !nlohmann::json::accept(*text))
                add("a state file does not parse", name + " holds " + text->substr(0, 200) + " at " + when());

        // A stale pause is dropped by the agent on a later day outside the window.
        if (paused_ && !window_open_ && !seen.paused_today_in_config) paused_ = false;

        const auto& st = seen.status;
        if (st.state == "grace" && !st.grace_paused && present.running) {
            std::string why;
            if (present.locked) why = "the session is locked";
            else if (present.asleep) why = "the computer sleeps";
            else if (paused_) why = "the night is paused";
            else if (!window_open_) why = "no window is open";
            else if (overridden_ && !uncertain_) why = "an override is in force";
            if (!why.empty()) add("a countdown runs while " + why, "a running countdown while " + why + " at " + when());
        }
        // Present within a few passes once the counted front time reaches the grace.
        if (armed_ && !uncertain_ && !night_fell_ && present.running && counted_ >= grace_ + kLate)
            add("no violation once the grace is used up",
                fmt_seconds(counted_) + " of counted front time with a grace of " + fmt_seconds(grace_) + ", no violation, at " +
                    when());
    }

    // At the end of the run: every night that started has completed, the counts of
    // overrides and pauses, the reports rows and the streak.
    template <class Reports>
    void finish(const Seen& seen, Reports reports) {
        observe(seen);
        if (window_open_ && seen.wall_now > planned_end_ + std::chrono::minutes{1})
            add("a night never completed", "the night " + night_ + " is still open after its planned end");
        for (const auto& [night, fell] : fallen_) {
            if (!fell) continue;
            auto row = reports(night);
            if (!row) continue;
            if (row->first != "fall")
                add("a night with a violation is not a fall in the reports",
                    "the night " + night + " reads \"" + row->first + "\" in the reports rows");
            else if (row->second != 0)
                add("a night with a violation raises the streak",
                    "the night " + night + " has a streak of " + std::to_string(row->second) + " in the reports rows");
        }
    }

    // The charges of overrides and pauses in config.json against the rows, for the month.
    void check_allowances(const std::vector<test::StoredEvent>& rows, const Config& config) {
        if (wall_jumps_) return;  // a clock set across a month's turn charges either month
        if (!config.last_month_key) return;
        const std::string month = *config.last_month_key;
        int overrides = 0, pauses = 0;
        for (const auto& r : rows) {
            if (r.type != "override_used" && r.type != "pause_used") continue;
            auto key = month_of(r);
            if (!key) return;
            if (key->second) return;  // too near a month's turn to say which month it was
            if (key->first != month) continue;
            (r.type == "override_used" ? overrides : pauses)++;
        }
        const int left = config.overrides_remaining_this_month;
        const int used = config.pauses_used_this_month;
        if (left != std::max(0, 2 - overrides))
            add("an override is not charged once to its month",
                std::to_string(overrides) + " override_used rows in " + month + " but overrides_remaining_this_month " +
                    std::to_string(left) + " at " + when());
        if (used != std::min(4, pauses))
            add("a pause is not charged once to its month",
                std::to_string(pauses) + " pause_used rows in " + month + " but pauses_used_this_month " +
                    std::to_string(used) + " at " + when());
    }

    void add(std::string rule, std::string detail) {
        if (reported_.insert(rule).second) findings_.push_back({std::move(rule), std::move(detail)});
    }
    std::string when() const {
        return "real +" + fmt_seconds(real_) + (present.running ? "" : " (agent down)");
    }

private:
    static constexpr Nanos kLate = std::chrono::seconds{2};
    static constexpr Nanos kAwayLimit = std::chrono::seconds{120};

    bool counting() const {
        return armed_ && !away_ && present.running && present.front_watched && !present.locked && !present.asleep &&
               !paused_ && !overridden_ && window_open_ && !night_fell_;
    }
    void arm(const std::string& app) {
        armed_ = true;
        counted_ = {};
        away_ = false;
        uncertain_ = false;
        grace_app_ = app;
        judge_pending_ = false;
        limit_return_ = false;
    }
    void disarm() {
        limit_return_ = false;
        armed_ = false;
        away_ = false;
        counted_ = {};
    }
    void judge_at_the_present() {
        if (!judge_pending_ || present.locked || present.asleep) return;
        judge_pending_ = false;
        if (present.running && present.front_watched && window_open_ && !paused_ && !night_fell_ && !overridden_ && !armed_)
            arm(present.front_app);
    }
    void expire_override() {
        overridden_ = false;
        if (!present.running) {
            uncertain_ = true;
            return;
        }
        if (present.locked || present.asleep) {
            judge_pending_ = true;
            return;
        }
        // The override's application counts as in front until another one is reported.
        if (override_front_) arm(override_app_);
    }

    static std::string fmt_seconds(Nanos d) {
        const double s = std::chrono::duration<double>(d).count();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2fs", s);
        return buf;
    }
    static std::optional<Instant> instant_of(const test::StoredEvent& r) {
        auto t = parse_rfc3339(r.occurred_at);
        if (!t) return std::nullopt;
        return *t;
    }
    // The row's local month, and whether it lies within a day of a month's turn.
    static std::optional<std::pair<std::string, bool>> month_of(const test::StoredEvent& r) {
        auto t = instant_of(r);
        const date::time_zone* zone = nullptr;
        try {
            zone = date::locate_zone(r.local_tz);
        } catch (...) {
            return std::nullopt;
        }
        if (!t) return std::nullopt;
        const auto local = zone->to_local(std::chrono::time_point_cast<std::chrono::seconds>(*t));
        const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u", int(ymd.year()), unsigned(ymd.month()));
        const unsigned day = unsigned(ymd.day());
        const bool near_turn = day == 1 || day >= 28;
        return std::pair<std::string, bool>{buf, near_turn};
    }

    void take_row(const test::StoredEvent& r, const Seen& seen) {
        if (trace) std::fprintf(stderr, "  row %s %s at %s (%s)\n", r.type.c_str(), r.payload.c_str(), r.occurred_at.c_str(), when().c_str());
        auto payload = nlohmann::json::parse(r.payload, nullptr, false);
        const auto at = instant_of(r);
        const std::string where = r.type + " " + r.payload + " at " + r.occurred_at + " (" + when() + ")";
        if (r.type == "window_started") {
            const std::string night = payload.is_object() ? payload.value("night", "") : "";
            if (window_open_) add("a night starts inside another", where);
            if (!started_.insert(night).second) add("a night starts twice", where + after_what());
            // No window starts before the planned end of the one that ran last.
            if (at && last_planned_end_ && *at < *last_planned_end_)
                add("a night starts before the last one's planned end",
                    where + "; the last window was planned to end at " + format_rfc3339_z(*last_planned_end_));
            window_open_ = true;
            night_ = night;
            if (payload.is_object())
                if (auto end = parse_rfc3339(payload.value("planned_end", ""))) planned_end_ = *end;
            night_violations_ = 0;
            night_fell_ = false;
            night_wall_jump_ = false;
            night_zone_move_ = false;
            longest_unexplained_down_ = {};
            fallen_[night] = false;
            // A countdown or an override in force when a moved clock or zone ended the last
            // night goes on, with what it has left, in a night that opens at that instant.
            const bool carried = at && carry_at_ && *at == *carry_at_;
            carry_at_.reset();
            if (!carried) {
                disarm();
                overridden_ = false;
                // A window that opens judges the application in front, on a locked or
                // sleeping session at the unlock or the wake.
                if (present.locked || present.asleep) judge_pending_ = true;
                else if (present.running && present.front_watched && !paused_) arm(present.front_app);
            }
        } else if (r.type == "window_completed") {
            if (!window_open_) add("a night completes without a start, or twice", where);
            if (window_open_) last_planned_end_ = planned_end_;
            const bool clean = payload.is_object() && payload.value("clean", true);
            if (clean && night_violations_ > 0) add("a night with a violation completes clean", where);
            const bool unverified = payload.is_object() && payload.value("unverified", false);
            if (unverified && !night_wall_jump_ && longest_unexplained_down_ < std::chrono::seconds{90})
                add("a night is unverified without a long gap",
                    where + "; the agent was never down for more than " + fmt_seconds(longest_unexplained_down_));
            carry_at_.reset();
            if (at && window_open_ && !night_fell_ && !paused_ && (armed_ || overridden_) &&
                (night_wall_jump_ || night_zone_move_))
                carry_at_ = at;
            window_open_ = false;
            paused_ = false;
            if (!carry_at_) {
                disarm();
                overridden_ = false;
            }
            judge_pending_ = false;
        } else if (r.type == "violation") {
            if (!window_open_) add("a violation outside a night", where);
            if (++night_violations_ > 1) add("more than one violation in a night", where);
            if (window_open_) fallen_[night_] = true;
            const Nanos tolerance = std::chrono::milliseconds{1500};
            if (!uncertain_ && night_violations_ == 1) {
                if (!armed_)
                    add("a violation without a countdown of front time",
                        where + "; the model has no countdown (locked " + std::to_string(present.locked) + ", asleep " +
                            std::to_string(present.asleep) + ", paused " + std::to_string(paused_) + ", overridden " +
                            std::to_string(overridden_) + ")");
                else if (counted_ + tolerance < grace_)
                    add("a violation before the grace is used up",
                        where + "; counted front time " + fmt_seconds(counted_) + " of " + fmt_seconds(grace_));
            }
            night_fell_ = true;
            disarm();
        } else if (r.type == "grace_started") {
            std::string why;
            if (present.locked) why = "the session is locked";
            else if (present.asleep) why = "the computer sleeps";
            else if (paused_) why = "the night is paused";
            else if (!window_open_) why = "no window is open";
            else if (night_fell_) why = "the night has fallen";
            if (!why.empty()) add("a countdown starts while " + why, where + after_what());
        } else if (r.type == "grace_resolved") {
            if (armed_ && away_) {
                if (real_ - away_since_ < std::chrono::milliseconds{118500} && !uncertain_)
                    add("a countdown dropped before the away limit", where);
                disarm();
            } else if (armed_ && limit_return_) {
                // Dropped just before the return was seen: the return starts a new one.
                arm(present.front_app);
            }
        } else if (r.type == "override_used") {
            if (!override_asked_) add("an override charged without a request", where);
            else if (overridden_) add("an override charged twice", where);
            if (!armed_ && !uncertain_) add("an override granted outside a countdown", where);
            overridden_ = true;
            // Thirty minutes from the grant, which may lie a pass or two before this look.
            override_until_ = real_ + std::chrono::minutes{30};
            if (at && seen.wall_now >= *at && seen.wall_now - *at < std::chrono::seconds{10})
                override_until_ -= seen.wall_now - *at;
            override_app_ = grace_app_;
            // Granted while a watched application is away, its end finds nothing in front.
            override_front_ = present.front_watched;
            disarm();
        } else if (r.type == "monitoring_gap" && payload.is_object()) {
            auto from = parse_rfc3339(payload.value("from", ""));
            auto to = parse_rfc3339(payload.value("to", ""));
            if (from && alive_floor_ && !wall_jumps_ && *from + std::chrono::seconds{1} < *alive_floor_)
                add("a gap measured from before the agent was last known alive",
                    where + "; the agent was known alive at " + format_rfc3339_z(*alive_floor_));
            (void)to;
        }
        (void)seen;
        if (r.type != "grace_started") recent_.push_back(r.type);
        if (recent_.size() > 4) recent_.erase(recent_.begin());
    }
    std::string after_what() const {
        std::string out = "; after";
        for (const auto& t : recent_) out += " " + t;
        return out;
    }

    Nanos grace_;
    Nanos real_{};
    std::vector<Finding> findings_;
    std::set<std::string> reported_;
    std::size_t next_row_ = 0;

    bool window_open_ = false;
    std::string night_;
    Instant planned_end_{};
    std::optional<Instant> last_planned_end_;
    std::vector<std::string> recent_;  // the types of the latest rows
    std::set<std::string> started_;
    std::map<std::string, bool> fallen_;
    int night_violations_ = 0;
    bool night_fell_ = false;
    bool night_wall_jump_ = false;
    bool night_zone_move_ = false;
    Nanos longest_unexplained_down_{};
    Nanos down_since_{};
    std::optional<Instant> alive_floor_;  // a gap's "from" is never before this
    std::optional<Instant> run_start_;
    std::optional<Instant> next_floor_;
    std::optional<Instant> carry_at_;  // the end of a night whose countdown or override may go on

    bool armed_ = false;
    Nanos counted_{};
    bool away_ = false;
    bool limit_return_ = false;  // the application came back at the away limit
    Nanos away_since_{};
    bool uncertain_ = false;
    std::string grace_app_;
    bool judge_pending_ = false;

    bool paused_ = false;
    bool overridden_ = false;
    bool override_asked_ = false;
    Nanos override_until_{};
    std::string override_app_;
    bool override_front_ = false;

    bool just_started_ = false;
    bool wall_jumps_ = false;
    bool clock_set_back_ = false;
    bool zone_moves_ = false;
};

}  // namespace dw::lifecycle
