#include "core/streaks.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace dw {

namespace {

using namespace std::chrono_literals;

// A completion whose window_started is not among the events: logged at the window's end,
// it still belongs to the night that ends then.
constexpr Nanos kStreakCompletionLead = 300s;
// The longest history walked, a century: a clock once set far back adds no more nights.
constexpr date::days kStreakMaxHistory{36'600};

const json::Sorted* streak_member(const json::Sorted& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

std::optional<bool> streak_bool(const json::Sorted* payload, const char* key) {
    if (!payload) return std::nullopt;
    const json::Sorted* v = streak_member(*payload, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// The night a payload names ("night": "2026-03-26"), if it names one.
std::optional<date::sys_days> named_night(const json::Sorted& payload) {
    const json::Sorted* v = streak_member(payload, "night");
    if (!v || !v->is_string()) return std::nullopt;
    auto night = parse_local_date(v->get_ref<const std::string&>());
    if (!night) return std::nullopt;
    return date::sys_days{*night};
}

class NightGrouping {
public:
    explicit NightGrouping(const NightDating& dating) : dating_(dating) {}

    void add(const EventRow& ev) {
        const date::time_zone* zone = zone_of(ev);
        if (ev.type == "window_started") {
            const date::sys_days night = named_night(ev.payload).value_or(night_at(zone, ev.occurred_at));
            open_ = Open{night, zone};
            at(night, zone);
            return;
        }
        const bool completion = ev.type == "window_completed";
        date::sys_days night;
        if (open_) {
            night = open_->night;
            zone = open_->zone;
        } else if (auto named = ev.type == "pause_used" ? named_night(ev.payload) : std::nullopt) {
            night = *named;
        } else {
            Instant t = ev.occurred_at;
            if (completion && !add_checked(t, -kStreakCompletionLead, t)) return;
            night = night_at(zone, t);
        }
        NightEvents& n = at(night, zone);
        if (completion) {
            n.completion = &ev;
            open_.reset();
        } else if (ev.type == "pause_used") {
            n.paused = true;
        } else if (ev.type == "violation") {
            if (!n.violation) n.violation = &ev;
        } else if (ev.type == "grace_started") {
            if (!n.grace) n.grace = &ev;
        }
    }

    const std::map<date::sys_days, NightEvents>& nights() const { return nights_; }

private:
    struct Open {
        date::sys_days night;
        const date::time_zone* zone;
    };

    const date::time_zone* zone_of(const EventRow& ev) const {
        const date::time_zone* found = dating_.find_zone ? dating_.find_zone(ev.local_tz) : nullptr;
        return found ? found : dating_.zone;
    }

    date::sys_days night_at(const date::time_zone* zone, Instant t) const {
        return date::sys_days{dating_.night_of(NightDating::Moment(zone, t), dating_.window)};
    }

    // The night's first event fixes the zone its hours are read in.
    NightEvents& at(date::sys_days night, const date::time_zone* zone) {
        auto [it, added] = nights_.try_emplace(night);
        if (added) {
            it->second.night = night;
            it->second.zone = zone;
        }
        return it->second;
    }

    const NightDating& dating_;
    std::optional<Open> open_;
    std::map<date::sys_days, NightEvents> nights_;
};

std::uint32_t streak_plus_one(std::uint32_t n) {
    return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

}  // namespace

std::string_view night_status_text(NightStatus status) {
    switch (status) {
        case NightStatus::Clean: return "clean";
        case NightStatus::Fall: return "fall";
        case NightStatus::Unverified: return "unverified";
        case NightStatus::Paused: return "paused";
    }
    return "unverified";
}

date::sys_days last_finished_night(const NightDating& dating, Instant now) {
    const LocalDate current = dating.night_of(NightDating::Moment(dating.zone, now), dating.window);
    const date::sys_days night{current};
    return dating.planned_end(current, dating.zone, dating.window) > now ? night - date::days{1} : night;
}

NightStatus night_status(const NightEvents& night) {
    const json::Sorted* done = night.completion ? &night.completion->payload : nullptr;
    if (night.violation || streak_bool(done, "clean") == false) return NightStatus::Fall;
    if (night.paused) return NightStatus::Paused;
    if (!done || streak_bool(done, "unverified") == true) return NightStatus::Unverified;
    return NightStatus::Clean;
}

std::vector<NightOutcome> night_history(std::span<const EventRow> events, const NightDating& dating,
                                        date::sys_days last, Instant now) {
    NightGrouping grouping(dating);
    for (const EventRow& ev : events) grouping.add(ev);
    const auto& nights = grouping.nights();
    std::vector<NightOutcome> out;
    if (nights.empty() || nights.begin()->first > last) return out;

    const date::sys_days first = std::max(nights.begin()->first, last - kStreakMaxHistory);
    out.reserve(static_cast<std::size_t>((last - first).count() + 1));
    std::uint32_t streak = 0;
    auto it = nights.lower_bound(first);
    for (date::sys_days d = first; d <= last; d += date::days{1}) {
        NightOutcome o;
        if (it != nights.end() && it->first == d) {
            o.events = (it++)->second;
        } else {
            o.events.night = d;
            o.events.zone = dating.zone;
        }
        // A window still running (opened in a zone where it ends later) is not over yet.
        if (!o.events.completion && dating.planned_end(LocalDate{d}, o.events.zone, dating.window) > now)
            continue;
        o.status = night_status(o.events);
        if (o.status == NightStatus::Fall) {
            streak = 0;
        } else if (o.status != NightStatus::Paused) {
            streak = streak_plus_one(streak);
        }
        o.streak = streak;
        out.push_back(o);
    }
    return out;
}

NightStreaks streaks_of(std::span<const NightOutcome> history) {
    NightStreaks out;
    for (const NightOutcome& o : history) out.longest = std::max(out.longest, o.streak);
    if (!history.empty()) out.current = history.back().streak;
    return out;
}

Expected<std::vector<EventRow>, std::string> read_night_events(EventLog& log, Instant grace_from, Instant grace_to) {
    std::vector<EventRow> out;
    for (const char* type : {"window_started", "window_completed", "pause_used", "violation"}) {
        auto rows = events_by_type(log, type);
        if (!rows) return unexpected(rows.error().to_string());
        std::move(rows->begin(), rows->end(), std::back_inserter(out));
    }
    if (grace_from <= grace_to) {
        auto rows = events_in_range(log, grace_from, grace_to);
        if (!rows) return unexpected(rows.error().to_string());
        for (EventRow& row : *rows)
            if (row.type == "grace_started") out.push_back(std::move(row));
    }
    std::sort(out.begin(), out.end(), [](const EventRow& a, const EventRow& b) { return a.seq < b.seq; });
    return out;
}

Expected<NightStreaks, std::string> night_streaks(EventLog& log, const NightDating& dating, Instant now) {
    auto events = read_night_events(log, Instant::max(), Instant::min());
    if (!events) return unexpected(std::move(events).error());
    const auto history = night_history(*events, dating, last_finished_night(dating, now), now);
    return streaks_of(history);
}

}  // namespace dw
