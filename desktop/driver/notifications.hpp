// Desktop notifications gated by the user's preferences in settings.json, the streak
// milestones and the cutoff reminders before the nightly window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/daily_window.hpp"
#include "core/local_date.hpp"
#include "core/time.hpp"
#include "desktop/app/app_handle.hpp"
#include "windows/time_zone.hpp"

namespace dw {

struct DriverState;

// Each kind is switched by the settings.json flag of the same name.
enum class NotificationKind { Cutoff, Nabbed, Milestones, Account };

// Shows the notification unless `quiet` or the kind's flag says no; the first one that
// gets through marks `permission_prompted`. Failures go to standard error only.
void send_notification(AppHandle& app, NotificationKind kind, std::string_view title, std::string_view body);

struct Milestone {
    std::uint32_t nights;
    std::string_view body;
};
inline constexpr std::array<Milestone, 3> milestone_thresholds = {{
    {7, "A week of keeping your word."},
    {30, "A month. Most people quit by night nine."},
    {100, "One hundred nights. Frame it."},
}};

// Notifies every threshold the streak reached above `last_milestone_notified`, in
// ascending order, and records the highest one (also when a notification was muted).
void check_milestones(AppHandle& app, std::uint32_t streak);

// The day and window start a cutoff reminder was sent for.
struct ReminderKey {
    LocalDate date;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    bool operator==(const ReminderKey&) const = default;
};

struct CutoffReminder {
    std::string_view title;
    std::string body;
};

// The reminder due at `now` for the window starting at `start` in `zone`, if any; marks
// it in `reminded_15` or `reminded_1` so that each day and start time is reminded once.
// Nothing is due when the next start's local time is skipped or repeated in the zone.
// `quiet_until`, when given, receives an instant before which no reminder can come due
// for this zone and start (`now` when one may come due at any time).
std::optional<CutoffReminder> due_cutoff_reminder(Instant now, const date::time_zone* zone, TimeOfDay start,
                                                  std::optional<ReminderKey>& reminded_15,
                                                  std::optional<ReminderKey>& reminded_1,
                                                  Instant* quiet_until = nullptr);

// A stretch in which no reminder can come due, so that most passes do no zone
// arithmetic; it holds for one zone and start time, and not once the clock is set back
// behind it.
struct ReminderQuiet {
    const date::time_zone* zone = nullptr;
    TimeOfDay start{};
    Instant from{};
    Instant until{};
    bool holds(const date::time_zone* z, TimeOfDay s, Instant now) const {
        return z == zone && s == start && from <= now && now < until;
    }
};

// Every pass: sends the reminder due for the start of `default_window` in the driver's
// zone, while a session is stored and monitoring is not suspended.
void check_cutoff_reminders(DriverState& s, Instant now);

}  // namespace dw
