#include "core/streaks.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace dw {

namespace {

date::sys_days local_date(const date::time_zone& zone, Instant t) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(t);
    const auto local = secs + zone.get_info(secs).offset;
    // The local date is held as the sys_days of the same calendar date.
    return std::chrono::floor<date::days>(local);
}

bool clean_flag(const json::Sorted& payload) {
    if (!payload.is_object()) return false;
    auto it = payload.find("clean");
    return it != payload.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Expected<NightStreaks, std::string> night_streaks(EventLog& log, const date::time_zone& zone) {
    auto completed = events_by_type(log, "window_completed");
    if (!completed) return unexpected(completed.error().to_string());
    auto pauses = events_by_type(log, "pause_used");
    if (!pauses) return unexpected(pauses.error().to_string());

    std::set<date::sys_days> paused;
    for (const auto& ev : *pauses) paused.insert(local_date(zone, ev.occurred_at));

    struct Night {
        date::sys_days date;
        bool clean;
    };
    std::vector<Night> nights;
    nights.reserve(completed->size());
    for (const auto& ev : *completed) {
        auto date = local_date(zone, ev.occurred_at);
        if (!paused.contains(date)) nights.push_back({date, clean_flag(ev.payload)});
    }
    std::stable_sort(nights.begin(), nights.end(), [](const Night& a, const Night& b) { return a.date < b.date; });

    NightStreaks out;
    for (std::size_t i = 0; i < nights.size(); ++i) {
        // The last completion of a date decides it.
        if (i + 1 < nights.size() && nights[i + 1].date == nights[i].date) continue;
        if (nights[i].clean) {
            ++out.current;
            out.longest = std::max(out.longest, out.current);
        } else {
            out.current = 0;
        }
    }
    return out;
}

}  // namespace dw
