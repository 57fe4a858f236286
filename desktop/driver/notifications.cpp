#include "desktop/driver/notifications.hpp"

#include <fmt/format.h>

#include "core/app_settings.hpp"
#include "core/diagnostic_text.hpp"
#include "core/signed_duration.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/watched_catalog.hpp"
#include "desktop/server/credentials.hpp"

namespace dw {

namespace {

bool kind_enabled(const NotificationPrefs& prefs, NotificationKind kind) {
    switch (kind) {
        case NotificationKind::Cutoff: return prefs.cutoff;
        case NotificationKind::Nabbed: return prefs.nabbed;
        case NotificationKind::Milestones: return prefs.milestones;
        case NotificationKind::Account: return prefs.account;
    }
    return false;
}

// `day` at `start` in `zone`, when that local time exists exactly once.
std::optional<Instant> unique_local(const date::time_zone* zone, date::local_days day, TimeOfDay start) {
    const date::local_seconds local = day + std::chrono::hours{start.hour} + std::chrono::minutes{start.minute};
    const auto info = zone->get_info(local);
    if (info.result != date::local_info::unique) return std::nullopt;
    return Instant{date::sys_seconds{local.time_since_epoch()} - info.first.offset};
}

date::local_days local_day(const date::time_zone* zone, Instant t) {
    return std::chrono::floor<date::days>(zone->to_local(t));
}

}  // namespace

void send_notification(AppHandle& app, NotificationKind kind, std::string_view title, std::string_view body) {
    auto dir = app.app_data_dir();
    if (!dir) {
        fmt::print(stderr, "Failed to get app data dir for notification\n");
        return;
    }
    const auto path = *dir / APP_SETTINGS_FILE_NAME;
    const AppSettings settings = load_app_settings(path);
    if (settings.notifications.quiet || !kind_enabled(settings.notifications, kind)) return;
    if (!settings.notifications.permission_prompted)
        (void)update_app_settings(path, [](AppSettings& s) { s.notifications.permission_prompted = true; });
    if (auto shown = app.show_notification(title, body); !shown)
        fmt::print(stderr, "Failed to send notification: {}\n", one_line(shown.error()));
}

void check_milestones(AppHandle& app, std::uint32_t streak) {
    auto dir = app.app_data_dir();
    if (!dir) return;
    const auto path = *dir / APP_SETTINGS_FILE_NAME;
    std::int64_t last = load_app_settings(path).notifications.last_milestone_notified;
    for (const auto& m : milestone_thresholds) {
        if (streak < m.nights || std::int64_t(m.nights) <= last) continue;
        send_notification(app, NotificationKind::Milestones, fmt::format("{} nights kept", m.nights), m.body);
        last = m.nights;
    }
    // Read again: a notification above may have marked permission_prompted.
    (void)update_app_settings(path, [last](AppSettings& s) { s.notifications.last_milestone_notified = last; });
}

std::optional<CutoffReminder> due_cutoff_reminder(Instant now, const date::time_zone* zone, TimeOfDay start_time,
                                                  std::optional<ReminderKey>& reminded_15,
                                                  std::optional<ReminderKey>& reminded_1, Instant* quiet_until) {
    if (quiet_until) *quiet_until = now;
    zone = zone_or_utc(zone);
    const auto today = local_day(zone, now);
    auto start = unique_local(zone, today, start_time);
    if (!start) return std::nullopt;
    if (*start <= now) {
        // The next local day, not the day of now plus 24 hours, which late on the eve
        // of a short day of the zone is a day too far.
        Instant tomorrow;
        if (!add_checked(now, std::chrono::seconds{86400}, tomorrow)) return std::nullopt;
        start = unique_local(zone, today + date::days{1}, start_time);
        if (!start) return std::nullopt;
    }
    const std::int64_t d = whole_seconds_between(now, *start);
    // The 15-minute reminder comes at 960 whole seconds before the start, the 1-minute one
    // at 120: until then nothing is due.
    if (quiet_until) {
        const auto next = d > 960 ? std::chrono::seconds{961} : d > 120 && d < 840 ? std::chrono::seconds{121}
                                                                                  : std::chrono::seconds{0};
        if (next > std::chrono::seconds{0}) (void)add_checked(*start, -next, *quiet_until);
    }
    const ReminderKey key{LocalDate{date::sys_days{today.time_since_epoch()}}, start_time.hour, start_time.minute};
    if (d >= 840 && d <= 960) {
        if (reminded_15 == key) return std::nullopt;
        reminded_15 = key;
        return CutoffReminder{"Cutoff in 15 minutes", fmt::format("Wrap it up. {} is the line.", format_hhmm(start_time))};
    }
    if (d >= 0 && d <= 120) {
        if (reminded_1 == key) return std::nullopt;
        reminded_1 = key;
        return CutoffReminder{"Cutoff in 1 minute", "Last commit. We mean it."};
    }
    return std::nullopt;
}

void check_cutoff_reminders(DriverState& s, Instant now) {
    const TimeOfDay start = s.config.default_window.start;
    if (s.reminder_quiet.holds(s.current_tz, start, now)) return;
    if (s.catalog_gate.monitoring_suspended(s.config)) return;
    // Reading credentials.json unprotects its tokens, too much for every pass: it is read
    // on the pass that would remind, and the reminder counts as sent only with a session.
    std::optional<ReminderKey> reminded_15 = s.reminded_15;
    std::optional<ReminderKey> reminded_1 = s.reminded_1;
    Instant quiet_until;
    auto due = due_cutoff_reminder(now, s.current_tz, start, reminded_15, reminded_1, &quiet_until);
    s.reminder_quiet = ReminderQuiet{s.current_tz, start, now, quiet_until};
    if (!due || !load_session_creds(s.data_dir / CREDENTIALS_FILE)) return;
    s.reminded_15 = reminded_15;
    s.reminded_1 = reminded_1;
    send_notification(*s.app, NotificationKind::Cutoff, due->title, due->body);
}

}  // namespace dw
