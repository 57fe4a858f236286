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
#include <sstream>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/time.hpp"
#include "desktop/driver/shared_status.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/driver/support/stored_events.hpp"

namespace dw::lifecycle {

struct Finding {
    std::string rule;    // a short name, the same for every instance of the fault
    std::string detail;  // what was seen, when
};

// One row of events.db as the event upload reads it.
struct UploadRow {
    std::int64_t seq = 0;
    std::string event_id;
    std::string occurred_at;  // as stored
    std::string local_tz;
    std::string type;
    std::string payload;  // as stored
    bool synced = false;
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
        if (armed_ && away_ && !paused_ && real_ - away_since_ >= kAwayLimit + kLate) {
            // The away limit drops the countdown; with no agent to see it, when is unclear.
            if (!present.running) uncertain_ = true;
            // Nor when the account may have paused the night just before (no tick then).
            if (linked_ && remote_paused_at_.count(night_)) uncertain_ = true;
            disarm();
        }
        // No tick ends an override while the night is paused.
        if (overridden_ && !paused_ && real_ >= override_until_) expire_override();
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
        lock_paused_at_stop_ = armed_ && !away_ && (present.locked || present.asleep);
    }
    void agent_started(Instant wall_now, bool rebooted) {
        present.running = true;
        if (rebooted) present.locked = false;
        const Nanos down = real_ - down_since_;
        if (window_open_ && !rebooted && down > longest_unexplained_down_) longest_unexplained_down_ = down;
        run_start_ = wall_now;
        next_floor_ = wall_now;
        account_anchor(wall_now);
        just_started_ = true;
        restarted_allowances();
        // A countdown restored at start follows the present; an override in force goes on.
        // Behind the lock screen or asleep the application in front is not judged at the
        // start: the override goes on as it stood, as it would had the agent kept running.
        if (overridden_ && (present.locked || present.asleep)) {
        } else if (overridden_ && present.front_watched && present.front_app != override_app_ && window_open_ &&
                   !paused_) {
            overridden_ = false;
            arm(present.front_app);
        } else if (overridden_) {
            override_front_ = present.front_app == override_app_;
        }
        // A countdown restored at start follows the present as the application in front
        // is judged: paused for a lock or a sleep that is over, or away, it resumes for the
        // watched application in front, which it counts for from then on; with none in front
        // it is away from now (an away pause keeps its own start).
        if (armed_ && window_open_ && !paused_ && !night_fell_ && !present.locked && !present.asleep) {
            if (present.front_watched) {
                if (lock_paused_at_stop_ || away_) grace_app_ = present.front_app;
                away_ = false;
                limit_return_ = false;
            } else if (!away_) {
                away_ = true;
                away_since_ = real_;
            }
        }
        lock_paused_at_stop_ = false;
        if (!armed_ && !overridden_ && window_open_ && !paused_ && !night_fell_ && present.front_watched &&
            !present.locked && !present.asleep)
            arm(present.front_app);
        // Started behind the lock screen or asleep: the application in front is judged at the
        // unlock or the wake (an override that ran out while the agent was down included).
        if (!armed_ && !overridden_ && window_open_ && !paused_ && !night_fell_ && (present.locked || present.asleep))
            judge_pending_ = true;
    }
    void wall_moved(Nanos by) {
        wall_jumps_ = true;
        if (window_open_) night_wall_jump_ = true;
        if (armed_ && away_) uncertain_ = true;
        if (by < Nanos::zero()) clock_set_back_ = true;
        anchor_at_next_look_ = true;
    }
    void zone_moved() {
        zone_moves_ = true;
        zone_moved_since_look_ = true;
        if (window_open_) night_zone_move_ = true;
    }
    void override_asked() {
        override_asked_ = true;
        // A countdown in force, running or paused, with time left: granted while its month
        // has an override left.
        const bool held_by_the_front = present.front_watched && !away_;
        const bool away_within_the_limit = away_ && real_ - away_since_ < std::chrono::seconds{119};
        override_due_ = armed_ && !uncertain_ && !overridden_ && present.running && window_open_ && !paused_ &&
                        !night_fell_ && counted_ + kLate < grace_ &&
                        (held_by_the_front || away_within_the_limit || present.locked || present.asleep);
        override_granted_ = false;
    }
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
        Nanos grace_in_config{};  // the grace a countdown gets: 0 in strict mode
        std::uint32_t overrides_left_in_config = 0;
    };
    // After each step of the lifecycle and its passes.
    void observe(const Seen& seen) {
        const auto& rows = *seen.rows;
        for (; next_row_ < rows.size(); ++next_row_) take_row(rows[next_row_], seen);
        if (present.running) follow_month(seen.wall_now, seen.paused_today_in_config);
        if (carry_at_ && !window_open_) {  // no night opened at once: nothing goes on
            carry_at_.reset();
            disarm();
            overridden_ = false;
        }
        just_started_ = false;
        // With an account, the overrides other computers took may have lowered what is left
        // (the model leaves the account's count open): then the agent's own count decides.
        if (override_asked_ && override_due_ && !override_granted_ && !uncertain_ && present.running &&
            month_key_at(seen.wall_now, system_zone_) ==
                month_key_at(seen.wall_now - std::chrono::milliseconds{300}, system_zone_) &&
            std::all_of(months_.begin(), months_.end(), [](const Allowances& m) { return m.left > 0; }) &&
            (!linked_ || seen.overrides_left_in_config > 0))
            add("an override refused with overrides left in its month",
                "asked during a countdown with " + fmt_seconds(counted_) + " of " + fmt_seconds(grace_) +
                    " counted; the model has " + describe_months() + " at " + format_rfc3339_z(seen.wall_now) + " (" +
                    when() + ")");
        override_asked_ = false;
        override_due_ = false;
        if (next_floor_) alive_floor_ = std::exchange(next_floor_, std::nullopt);
        if (linked_) observe_account(seen);

        // The files the agent writes always parse.
        for (const auto& [name, text] : seen.files)
            if (text && !nlohmann::json::accept(*text))
                add("a state file does not parse", name + " holds " + text->substr(0, 200) + " at " + when());

        // A stale pause is dropped by the agent on a later day outside the window.
        if (paused_ && !window_open_ && !seen.paused_today_in_config) paused_ = false;

        const auto& st = seen.status;
        // A night the account paused stands still as it was: its countdown is neither run
        // nor paused by the inputs the agent no longer feeds.
        if (st.state == "grace" && !st.grace_paused && present.running && !paused_by_account_) {
            std::string why;
            if (present.locked) why = "the session is locked";
            else if (present.asleep) why = "the computer sleeps";
            else if (paused_) why = "the night is paused";
            else if (!window_open_) why = "no window is open";
            else if (overridden_ && !uncertain_) why = "an override is in force";
            if (!why.empty()) add("a countdown runs while " + why, "a running countdown while " + why + " at " + when());
        }
        // Present within a few passes once the counted front time reaches the grace.
        // Only a countdown that counts can turn into a violation: a grace lowered by a
        // settings change while it waits (locked, asleep, away) is used up at the return.
        if (armed_ && !uncertain_ && counting() && counted_ >= grace_ + kLate)
            add("no violation once the grace is used up",
                fmt_seconds(counted_) + " of counted front time with a grace of " + fmt_seconds(grace_) + ", no violation, at " +
                    when());
    }

    // At the end of the run: every night that started has completed, the counts of
    // overrides and pauses, the reports rows and the streak.
    template <class Reports>
    void finish(const Seen& seen, Reports reports) {
        observe(seen);
        if (window_open_ && seen.wall_now > planned_end_ + std::chrono::minutes{1} && !runs_on_after_a_move(seen.wall_now))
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

    // ---- settings and the month's allowances ----------------------------------------
    // The settings the agent was started with (or that another path put in force).
    void settings_in_force(std::uint32_t grace_seconds, bool strict) {
        grace_setting_ = grace_seconds;
        strict_ = strict;
        grace_ = std::chrono::seconds{strict ? 0 : grace_seconds};
    }
    // The system's zone, at the start and after each change: the month's key reads it.
    void system_zone(std::string zone) {
        if (system_zone_.empty()) driver_zone_ = zone;
        system_zone_ = std::move(zone);
    }

    // The answer to a settings request (none when it came not within its pass), after the
    // rows of that pass were taken. The settings in force decide: refused while a window is
    // open or the driver's local time lies inside the window, else the grace must lie in
    // 60..300. An accepted change is in force from the next tick on, a countdown in force
    // included (its grace is read at each tick); a refused one changes nothing.
    void settings_answered(std::uint32_t grace_seconds, bool strict, const std::optional<std::string>& refusal,
                           bool answered, Instant wall_now) {
        static const std::string kDowntime = "Settings can't be changed during downtime -- try again during the day";
        static const std::string kGrace = "Grace seconds must be between 60 and 300";
        const std::string where = std::string(strict ? "\"Hardcore\"" : "\"Public\"") + " with a grace of " +
                                  std::to_string(grace_seconds) + " s at " + format_rfc3339_z(wall_now) + " (" + when() +
                                  ")";
        if (!answered) {
            add("a settings request is not answered in its pass", where);
            return;
        }
        const auto inside = inside_downtime(wall_now);
        std::optional<std::string> outside;  // the answer when the window does not refuse it
        if (grace_seconds < 60 || grace_seconds > 300) outside = kGrace;
        const bool refused_by_window = window_open_ || inside.value_or(false);
        const std::optional<std::string> expected = refused_by_window ? std::optional<std::string>(kDowntime) : outside;
        // At a window's edge the pass's order decides: either answer keeps the rules.
        const bool at_edge = !inside || (!window_open_ && last_window_end_ && wall_now - *last_window_end_ < std::chrono::seconds{1});
        const bool either = at_edge && (refusal == outside || refusal == kDowntime);
        if (refusal != expected && !either)
            add(refusal ? "a settings change is refused against the rules" : "a settings change is accepted against the rules",
                where + ": answered " + (refusal ? "\"" + *refusal + "\"" : std::string("success")) + ", expected " +
                    (expected ? "\"" + *expected + "\"" : std::string("success")) + (window_open_ ? " (a window is open)" : ""));
        if (refusal) return;
        // The agent's answer is followed, so that one fault is not reported as many.
        ++settings_changes_;
        if (config_changed_rows_ != settings_changes_)
            add("an accepted settings change has not its one config_changed row",
                std::to_string(config_changed_rows_) + " config_changed rows after " + std::to_string(settings_changes_) +
                    " accepted changes, at " + when());
        mode_set_ = true;
        settings_in_force(grace_seconds, strict);
        remember_saved_allowances();
    }

    // The answer to a pause request: `pauses_remaining` is what is left in the month of the
    // request's step, after it. Judged with the allowances at the next look.
    void pause_reply(std::uint32_t remaining, Instant wall_now) {
        if (auto key = month_key_at(wall_now, system_zone_)) pause_reply_ = std::pair<std::uint32_t, std::string>{remaining, *key};
    }

    // After each step and its `observe`: the settings in force and the month's allowances the agent holds
    // against the model. The allowances follow the state machine's words: every step first
    // rolls the month over when the system's local month differs from `last_month_key`
    // (2 overrides, 0 pauses), and each override_used and pause_used is charged to the month
    // of its own step. What the words leave open is taken as a set of states the agent may
    // hold: the roll-over waits for the next step while `paused_today` holds the ticks back,
    // it comes within a fraction of a second of the turn, and a roll-over nothing saved yet
    // is lost when the agent restarts (config.json keeps the month it last wrote).
    void check_allowances(const Config& config, Instant wall_now) {
        // With an account the settings also come from another computer (`observe_account`).
        if (!linked_ && (config.strict_mode != strict_ || config.grace_seconds != grace_setting_ ||
                         (mode_set_ && (config.mode == Mode::Hardcore) != strict_)))
            add("the settings in force are not the ones last accepted",
                "strict_mode " + std::to_string(config.strict_mode) + ", grace_seconds " +
                    std::to_string(config.grace_seconds) + ", mode " + (config.mode == Mode::Hardcore ? "Hardcore" : "Public") +
                    " but the model has strict " + std::to_string(strict_) + ", grace " + std::to_string(grace_setting_) +
                    " at " + when());
        if (pause_reply_) {
            const auto [remaining, key] = *pause_reply_;
            pause_reply_.reset();
            bool fits = false;
            for (auto m : months_) {
                roll(m, key);
                const auto left = static_cast<std::uint32_t>(4 - std::min(4, m.used));
                // Pauses merged in from the account can only leave fewer.
                fits = fits || remaining == left || (linked_ && remaining < left);
            }
            if (!fits)
                add("a pause's answer does not count the pauses left in its month",
                    "pauses_remaining " + std::to_string(remaining) + " in " + key + ", the model has " + describe_months() +
                        " at " + when());
        }
        const std::vector<Allowances>& may = months_;  // rolled over by `observe` just before
        const Allowances agent{config.last_month_key, config.overrides_remaining_this_month, config.pauses_used_this_month};
        if (may.empty()) return;
        // With an account, its allowances are merged in (pauses and overrides other
        // computers took, counted in the account's month): "the server can only lower what
        // is left this month, never raise it".
        auto merged_fits = [&] {
            if (!linked_) return false;
            return std::any_of(may.begin(), may.end(), [&](const Allowances& m) {
                return m.key == agent.key && agent.left <= m.left && agent.used >= m.used;
            });
        };
        if (std::find(may.begin(), may.end(), agent) == may.end() && !merged_fits()) {
            const bool key_fits =
                std::any_of(may.begin(), may.end(), [&](const Allowances& m) { return m.key == agent.key; });
            const bool left_fits = std::any_of(may.begin(), may.end(), [&](const Allowances& m) {
                return m.key == agent.key && m.left == agent.left;
            });
            const std::string detail = "the agent holds " + describe(agent) + ", the model " + describe_months(may) +
                                       " at " + format_rfc3339_z(wall_now) + " in " + system_zone_ + " (" + when() + ")";
            if (!key_fits) add("the allowances are not rolled over to the system's local month", detail);
            else if (!left_fits) add("an override is not charged once to its month", detail);
            else add("a pause is not charged once to its month", detail);
        }
        months_ = {agent};
        keep(saved_months_, agent);
    }

    // ---- the account, for a lifecycle linked on the test peer ---------------------
    void linked() { linked_ = true; }
    // Another computer's settings were accepted as `version`; `grace_s` is the grace a
    // countdown gets under them (0 in strict mode).
    void remote_settings(std::int64_t version, std::uint32_t grace_s, Instant wall_now) {
        const Nanos g = std::chrono::seconds{grace_s};
        remote_versions_[version] = g;
        latest_remote_ = g;
        account_anchor(wall_now);
        if (trace) std::fprintf(stderr, "  elsewhere: settings version %lld, grace %us (%s)\n", static_cast<long long>(version), grace_s, when().c_str());
    }
    // Another computer paused `night` (its local date) in `zone`.
    void remote_pause(const std::string& night, Instant wall_now, const std::string& zone) {
        account_paused_nights_.insert(night);
        RemotePause rp;
        rp.at = wall_now;
        rp.zone_moves = zone_move_count_;
        try {
            const auto local = date::locate_zone(zone)->to_local(std::chrono::time_point_cast<std::chrono::seconds>(wall_now));
            const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02u", int(ymd.year()), unsigned(ymd.month()));
            rp.month = buf;
            rp.near_turn = unsigned(ymd.day()) == 1 || unsigned(ymd.day()) >= 28;
        } catch (...) {
            rp.near_turn = true;
        }
        remote_pauses_.push_back(rp);
        remote_paused_at_[night] = rp;
        if (trace) std::fprintf(stderr, "  elsewhere: night %s paused (%s)\n", night.c_str(), when().c_str());
    }

    // At the end of a linked run, once the uploads ran out: every row of events.db is on
    // the peer once, as it was written, and the peer holds nothing else; no event the
    // peer acknowledged was sent again.
    void check_uploads(const std::vector<UploadRow>& rows, const std::vector<testpeer::UploadedEvent>& peer,
                       const std::map<std::string, int>& answered_sends, bool sends_unknown) {
        std::map<std::string, const UploadRow*> by_id;
        for (const auto& r : rows) {
            if (!by_id.emplace(r.event_id, &r).second)
                add("an event id is written twice", r.event_id + " at seq " + std::to_string(r.seq));
            if (!r.synced) add("an event is never uploaded", r.type + " " + r.payload + " at " + r.occurred_at + ", seq " + std::to_string(r.seq));
        }
        std::set<std::string> on_peer;
        std::set<std::int64_t> seqs;
        std::set<std::string> contents;
        for (const auto& e : peer) {
            const std::string what = e.type + " " + e.payload + " at " + e.occurred_at + ", seq " + std::to_string(e.seq);
            if (!seqs.insert(e.seq).second || !contents.insert(e.type + "|" + e.occurred_at + "|" + e.local_tz + "|" + e.payload).second)
                add("an event is on the peer twice", what);
            on_peer.insert(e.event_id);
            auto it = by_id.find(e.event_id);
            if (it == by_id.end()) {
                add("the peer holds an event the agent did not write", what + ", id " + e.event_id);
                continue;
            }
            const UploadRow& r = *it->second;
            auto at = parse_rfc3339(r.occurred_at);
            auto payload = nlohmann::json::parse(r.payload, nullptr, false);
            if (e.seq != r.seq || !at || format_rfc3339_offset(*at) != e.occurred_at || e.local_tz != r.local_tz ||
                e.type != r.type || payload.is_discarded() || payload.dump() != e.payload)
                add("an uploaded event differs from its row",
                    "the peer holds " + what + " in " + e.local_tz + "; the row is " + r.type + " " + r.payload + " at " +
                        r.occurred_at + " in " + r.local_tz + ", seq " + std::to_string(r.seq));
        }
        for (const auto& r : rows)
            if (r.synced && !on_peer.count(r.event_id))
                add("an event marked as uploaded is not on the peer", r.type + " " + r.payload + " at " + r.occurred_at + ", seq " + std::to_string(r.seq));
        if (!sends_unknown)
            for (const auto& [id, n] : answered_sends)
                if (n > 1) {
                    auto it = by_id.find(id);
                    add("an acknowledged event is sent again",
                        (it != by_id.end() ? it->second->type + " at " + it->second->occurred_at : id) + " was answered " +
                            std::to_string(n) + " times");
                }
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

    // The month's allowances as config.json holds them: the key of the last roll-over, the
    // overrides left, the pauses used.
    struct Allowances {
        std::optional<std::string> key;
        int left = 2;
        int used = 0;
        bool operator==(const Allowances&) const = default;
    };
    static void roll(Allowances& m, const std::string& key) {
        if (m.key != key) m = Allowances{key, 2, 0};
    }
    static void keep(std::vector<Allowances>& set, const Allowances& m) {
        if (std::find(set.begin(), set.end(), m) == set.end()) set.push_back(m);
    }
    static std::string describe(const Allowances& m) {
        return "{" + m.key.value_or("none") + ": " + std::to_string(m.left) + " overrides left, " + std::to_string(m.used) +
               " pauses used}";
    }
    std::string describe_months(const std::vector<Allowances>& set) const {
        std::string out;
        for (const auto& m : set) out += (out.empty() ? "" : " or ") + describe(m);
        return out.empty() ? "nothing" : out;
    }
    std::string describe_months() const { return describe_months(months_); }
    // The local month of `t` in `zone`, "%Y-%m".
    static std::optional<std::string> month_key_at(Instant t, const std::string& zone_name) {
        const date::time_zone* zone = nullptr;
        try {
            zone = date::locate_zone(zone_name);
        } catch (...) {
            return std::nullopt;
        }
        const auto local = zone->to_local(std::chrono::floor<std::chrono::seconds>(t));
        const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u", int(ymd.year()), unsigned(ymd.month()));
        return std::string(buf);
    }
    // Whether `t` lies inside 21:00-06:00 in the driver's zone; none within a second of an
    // edge, where the order of the pass decides.
    std::optional<bool> inside_downtime(Instant t) const {
        const date::time_zone* zone = nullptr;
        try {
            zone = date::locate_zone(driver_zone_);
        } catch (...) {
            return std::nullopt;
        }
        const auto local = zone->to_local(t);
        const Nanos tod = local - std::chrono::floor<date::days>(local);
        for (Nanos edge : {Nanos{std::chrono::hours{21}}, Nanos{std::chrono::hours{6}}})
            if (tod - edge > -std::chrono::seconds{1} && tod - edge < std::chrono::seconds{1}) return std::nullopt;
        return tod >= std::chrono::hours{21} || tod < std::chrono::hours{6};
    }
    // An override or a pause is charged to the month of its step, which rolls over first.
    void charge(const test::StoredEvent& r, bool override_row, const std::string& where) {
        auto at = instant_of(r);
        if (!at) return;
        const auto key = month_key_at(*at, system_zone_);
        if (!key) return;
        std::vector<Allowances> after;
        for (auto m : months_) {
            roll(m, *key);
            if (override_row ? m.left <= 0 : m.used >= 4) continue;
            if (override_row) --m.left;
            else ++m.used;
            keep(after, m);
        }
        if (after.empty()) {
            add(override_row ? "an override granted with none left in its month" : "a pause granted beyond the month's four",
                where + "; the model has " + describe_months());
            for (auto m : months_) {
                roll(m, *key);
                if (override_row) m.left = std::max(0, m.left - 1);
                else m.used = std::min(4, m.used + 1);
                keep(after, m);
            }
        }
        months_ = after;
        // The charge's step writes config.json.
        saved_months_ = after;
    }
    void remember_saved_allowances() { saved_months_ = months_; }
    // After a move west a countdown that counts or an override in force carries its night on
    // past the planned end until it ends, at the latest when the same night ends in the
    // present zone; a countdown that stops counting lets it end.
    bool runs_on_after_a_move(Instant wall_now) const {
        const bool counts = armed_ && !away_ && !present.locked && !present.asleep;
        if (!night_zone_move_ || !(counts || overridden_)) return false;
        std::istringstream in{night_};
        date::local_days night;
        in >> date::parse("%Y-%m-%d", night);
        if (in.fail()) return false;
        try {
            const auto end = date::locate_zone(driver_zone_)->to_sys(night + date::days{1} + std::chrono::hours{6},
                                                                     date::choose::latest);
            return wall_now <= Instant(end) + std::chrono::minutes{1};
        } catch (...) {
            return false;
        }
    }
    // At each look after passes: the ticks of those passes rolled the month over to the
    // system's local month, unless `paused_today` held them back (then it may still wait).
    void follow_month(Instant wall_now, bool paused_today) {
        const auto now_key = month_key_at(wall_now, system_zone_);
        const auto recent_key = month_key_at(wall_now - std::chrono::milliseconds{250}, system_zone_);
        if (!now_key || !recent_key) return;
        const bool held = paused_today || held_;
        held_ = paused_today;
        std::vector<Allowances> may = held ? months_ : std::vector<Allowances>{};
        for (auto m : months_) {
            if (*recent_key != *now_key) {  // the last clock block may have come before the turn
                auto r = m;
                roll(r, *recent_key);
                keep(may, r);
                // and one after it too: a clock set back to just before the turn rolls over twice
                roll(r, *now_key);
                keep(may, r);
            }
            roll(m, *now_key);
            keep(may, m);
        }
        months_ = std::move(may);
    }
    // A started agent reads config.json: what it last wrote, or what the last run held.
    void restarted_allowances() {
        for (const auto& m : saved_months_) keep(months_, m);
        driver_zone_ = system_zone_;
    }
    // grace_started and violation rows carry the grace in force.
    void grace_given(const nlohmann::json& payload, const std::string& where) {
        if (!payload.is_object() || !payload.contains("grace_seconds_given") || !payload["grace_seconds_given"].is_number())
            return;
        const auto given = payload["grace_seconds_given"].get<std::int64_t>();
        if (given != std::chrono::duration_cast<std::chrono::seconds>(grace_).count())
            add("a countdown has another grace than the one in force",
                where + "; the settings in force give " + fmt_seconds(grace_));
    }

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

    // When the account's latest change can first be due at the agent: its profile pass,
    // and the account step after it, runs at the latest 900 s after the last one, which
    // ran before the change, at the start, or was reset by a clock set back.
    void account_anchor(Instant t) {
        if (!anchor_ || t > *anchor_) anchor_ = t;
    }
    static constexpr Nanos kAccountDue = std::chrono::seconds{901};

    // The agent now holds settings whose grace is `held`: one of the account's versions.
    void take_up_settings(Nanos held) {
        if (std::none_of(remote_versions_.begin(), remote_versions_.end(), [&](const auto& v) { return v.second == held; }))
            add("the settings change with no change elsewhere",
                "the grace went from " + fmt_seconds(held_grace_) + " to " + fmt_seconds(held) + " at " + when());
        held_grace_ = held;
        grace_ = held;
    }

    // After the rows of a look: the settings the agent holds against the account's.
    void observe_account(const Seen& seen) {
        if (anchor_at_next_look_) {
            anchor_ = seen.wall_now;  // a clock moved: the periodic passes count from here
            anchor_at_next_look_ = false;
        }
        if (zone_moved_since_look_) {
            ++zone_move_count_;
            zone_moved_since_look_ = false;
        }
        // Settings from the account are taken up at an account step outside a window, or
        // when a window ends; the grace is read at each tick, so it holds from then on.
        const Nanos held = seen.grace_in_config;
        if (held != held_grace_) {
            if (window_open_ && window_open_at_look_ && !completed_since_look_)
                add("settings changed elsewhere are taken up inside a window",
                    "the grace went from " + fmt_seconds(held_grace_) + " to " + fmt_seconds(held) + " in the night " + night_ + " at " + when());
            // Taken up in a pass before the window opened, if one opened: the countdown it
            // may hold could have read either grace.
            if (armed_ || overridden_) uncertain_ = true;
            take_up_settings(held);
        }
        // Settings kept in pending_settings.json for the end of the window that closed.
        if (completed_since_look_ && pending_version_) {
            const bool taken = std::any_of(remote_versions_.begin(), remote_versions_.end(),
                                           [&](const auto& v) { return v.first >= *pending_version_ && v.second == held; });
            if (!taken)
                add("settings kept for a window's end are not taken up at its end",
                    "pending_settings.json held version " + std::to_string(*pending_version_) + "; the grace is still " +
                        fmt_seconds(held) + " at " + when());
            pending_version_.reset();
        }
        if (auto it = seen.files.find("pending_settings.json"); it != seen.files.end()) {
            std::optional<std::int64_t> pending;
            if (it->second) {
                auto j = nlohmann::json::parse(*it->second, nullptr, false);
                if (j.is_object() && j.contains("server_version") && j["server_version"].is_number_integer())
                    pending = j["server_version"].get<std::int64_t>();
            }
            if (pending && !window_open_)
                add("settings kept for a window's end outlive it",
                    "pending_settings.json holds version " + std::to_string(*pending) + " with no window open at " + when());
            if (pending && window_open_ && (!pending_version_ || *pending > *pending_version_)) pending_version_ = pending;
        }
        // The account's latest settings are taken up at the first account step that can.
        if (latest_remote_ && !window_open_ && anchor_ && seen.wall_now >= *anchor_ + kAccountDue &&
            held != *latest_remote_)
            add("settings changed elsewhere are not taken up",
                "the account's grace is " + fmt_seconds(*latest_remote_) + ", the agent's " + fmt_seconds(held) +
                    " at " + when() + ", " + fmt_seconds(seen.wall_now - *anchor_) + " after it was due");

        // A night the account lists as paused is paused here at the next account step
        // while its window is open; the countdown or override in force stands still.
        if (window_open_ && !paused_ && seen.paused_today_in_config) {
            if (account_paused_nights_.count(night_)) {
                paused_ = true;
                paused_by_account_ = true;
            } else {
                add("a night is paused with no pause taken for it", "the night " + night_ + " at " + when());
            }
        }
        if (window_open_ && !seen.paused_today_in_config) {
            auto rp = remote_paused_at_.find(night_);
            if (rp != remote_paused_at_.end() && rp->second.zone_moves == zone_move_count_ && anchor_ &&
                seen.wall_now >= std::max(*anchor_, rp->second.at) + kAccountDue)
                add("a night paused elsewhere is not paused here", "the night " + night_ + " at " + when());
        }
        window_open_at_look_ = window_open_;
        completed_since_look_ = false;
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
    // The row's local date.
    static std::optional<std::string> local_date_of(const test::StoredEvent& r) {
        auto t = instant_of(r);
        if (!t) return std::nullopt;
        try {
            const auto local = date::locate_zone(r.local_tz)->to_local(std::chrono::time_point_cast<std::chrono::seconds>(*t));
            return date::format("%Y-%m-%d", std::chrono::floor<date::days>(local));
        } catch (...) {
            return std::nullopt;
        }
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
            if (at) account_anchor(*at);
            // Settings seen changed in the look where this window opens, with none open at
            // the last look: an account step before the opening took them up (one after it
            // would have kept them for the window's end), so this night's countdowns read them.
            if (linked_ && !window_open_at_look_ && seen.grace_in_config != held_grace_)
                take_up_settings(seen.grace_in_config);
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
            if (at) last_window_end_ = *at;
            // The window's end writes config.json, after its step rolled the month over.
            if (at)
                if (auto key = month_key_at(*at, system_zone_))
                    for (auto m : months_) {
                        roll(m, *key);
                        keep(saved_months_, m);
                    }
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
            paused_by_account_ = false;
            completed_since_look_ = true;
            if (at) account_anchor(*at);
            // Settings kept for this window's end are taken up now, before a night that
            // opens at this instant and its ticks: a countdown carried into it reads them.
            if (linked_ && seen.grace_in_config != held_grace_) take_up_settings(seen.grace_in_config);
            if (!carry_at_) {
                disarm();
                overridden_ = false;
            }
            judge_pending_ = false;
        } else if (r.type == "violation") {
            grace_given(payload, where);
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
            grace_given(payload, where);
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
            charge(r, true, where);
            override_granted_ = true;
            overridden_ = true;
            // Thirty minutes from the grant, which may lie a pass or two before this look.
            override_until_ = real_ + std::chrono::minutes{30};
            if (at && seen.wall_now >= *at && seen.wall_now - *at < std::chrono::seconds{10})
                override_until_ -= seen.wall_now - *at;
            override_app_ = grace_app_;
            // Granted while a watched application is away, its end finds nothing in front.
            override_front_ = present.front_watched;
            disarm();
        } else if (r.type == "pause_used") {
            charge(r, false, where);
            // The account lists the night a pause names, else the local date it was taken.
            if (payload.is_object() && payload.contains("night") && payload["night"].is_string())
                account_paused_nights_.insert(payload["night"].get<std::string>());
            else if (auto key = local_date_of(r))
                account_paused_nights_.insert(*key);
        } else if (r.type == "tz_changed") {
            if (payload.is_object() && payload.contains("to") && payload["to"].is_string())
                driver_zone_ = payload["to"].get<std::string>();
        } else if (r.type == "config_changed") {
            if (++config_changed_rows_ > settings_changes_ + 1 && !linked_)
                add("a config_changed row without an accepted settings change", where);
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
    bool lock_paused_at_stop_ = false;  // the agent stopped with its countdown paused for a lock or a sleep
    Nanos away_since_{};
    bool uncertain_ = false;
    std::string grace_app_;
    bool judge_pending_ = false;

    bool paused_ = false;
    bool overridden_ = false;
    bool override_asked_ = false;
    bool override_due_ = false;      // the override asked for must be granted if the month has one left
    bool override_granted_ = false;  // an override_used row since it was asked for
    Nanos override_until_{};
    std::string override_app_;
    bool override_front_ = false;

    std::uint32_t grace_setting_ = 300;
    bool strict_ = false;
    bool mode_set_ = false;  // a change was accepted: `mode` follows strict mode
    int settings_changes_ = 0;
    int config_changed_rows_ = 0;
    std::string system_zone_;
    std::string driver_zone_;  // the zone the driver works in: the system's at start, then tz_changed
    std::optional<Instant> last_window_end_;
    std::vector<Allowances> months_{Allowances{}};        // what the agent may hold now
    std::vector<Allowances> saved_months_{Allowances{}};  // what config.json may hold
    bool held_ = false;                                   // paused_today at the last look
    std::optional<std::pair<std::uint32_t, std::string>> pause_reply_;
    // The account (linked lifecycles).
    struct RemotePause {
        Instant at{};
        std::string month;
        bool near_turn = false;
        int zone_moves = 0;
    };
    bool linked_ = false;
    std::map<std::int64_t, Nanos> remote_versions_;  // version -> the grace it gives
    std::optional<Nanos> latest_remote_;
    Nanos held_grace_ = grace_;  // the grace of the agent's settings, as last seen
    std::optional<Instant> anchor_;
    bool anchor_at_next_look_ = false;
    bool zone_moved_since_look_ = false;
    int zone_move_count_ = 0;
    bool window_open_at_look_ = false;
    bool completed_since_look_ = false;
    std::optional<std::int64_t> pending_version_;  // seen in pending_settings.json in this window
    std::set<std::string> account_paused_nights_;
    std::vector<RemotePause> remote_pauses_;
    std::map<std::string, RemotePause> remote_paused_at_;
    bool paused_by_account_ = false;

    bool just_started_ = false;
    bool wall_jumps_ = false;
    bool clock_set_back_ = false;
    bool zone_moves_ = false;
};

}  // namespace dw::lifecycle
