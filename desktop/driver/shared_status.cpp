#include "desktop/driver/shared_status.hpp"

#include "core/json_write.hpp"
#include "desktop/driver/watched_catalog.hpp"

namespace dw {

namespace {

template <class T>
json::Ordered or_null(const std::optional<T>& v) {
    return v ? json::Ordered(*v) : json::Ordered(nullptr);
}

}  // namespace

StatusSnapshot clone_status_snapshot(const StatusSnapshot& snapshot) { return snapshot; }

std::string serialize_status_snapshot(const StatusSnapshot& s) {
    json::Ordered j = json::Ordered::object();
    j["state"] = s.state;
    j["streak"] = s.streak;
    j["grace_remaining_seconds"] = or_null(s.grace_remaining_seconds);
    j["grace_total_seconds"] = or_null(s.grace_total_seconds);
    j["watched_app_in_grace"] = or_null(s.watched_app_in_grace);
    j["grace_paused"] = s.grace_paused;
    j["override_remaining_seconds"] = or_null(s.override_remaining_seconds);
    j["overridden_app"] = or_null(s.overridden_app);
    j["overrides_remaining"] = s.overrides_remaining;
    j["pauses_remaining"] = s.pauses_remaining;
    if (s.current_window) {
        json::Ordered w = json::Ordered::object();
        w["start"] = s.current_window->start;
        w["end"] = s.current_window->end;
        j["current_window"] = std::move(w);
    } else {
        j["current_window"] = nullptr;
    }
    j["paused_today"] = s.paused_today;
    if (s.history_set_aside) j["history_set_aside"] = *s.history_set_aside;
    return json::dump_compact(j);
}

std::uint8_t pauses_remaining(const Config& config) {
    // A hand-edited config.json may claim more than four used; never wrap around.
    return config.pauses_used_this_month >= 4 ? 0 : std::uint8_t(4 - config.pauses_used_this_month);
}

SettingsView build_settings_view(const Config& c) { return build_settings_view(c, monitoring_suspended(c)); }

SettingsView build_settings_view(const Config& c, bool suspended) {
    SettingsView v;
    v.downtime_start = format_hhmm(c.default_window.start);
    v.downtime_end = format_hhmm(c.default_window.end);
    v.grace_seconds = c.grace_seconds;
    v.strict_mode = c.strict_mode;
    v.watched_apps = c.watched_apps;
    v.mode = std::string(mode_display(c.mode));
    v.server_url = c.server_url;
    v.current_mode = c.mode == Mode::Hardcore ? "Hardcore" : "Public";
    v.monitoring_suspended = suspended;
    v.usage_tracking_enabled = c.usage_tracking_enabled;
    v.idle_threshold_secs = c.idle_threshold_secs;
    return v;
}

namespace {

bool shows_hhmm(std::string_view text, TimeOfDay t) {
    return text.size() == 5 && t.hour < 100 && t.minute < 100 && text[0] == char('0' + t.hour / 10) &&
           text[1] == char('0' + t.hour % 10) && text[2] == ':' && text[3] == char('0' + t.minute / 10) &&
           text[4] == char('0' + t.minute % 10);
}

}  // namespace

bool settings_view_shows(const SettingsView& v, const Config& c) {
    return shows_hhmm(v.downtime_start, c.default_window.start) && shows_hhmm(v.downtime_end, c.default_window.end) &&
           v.grace_seconds == c.grace_seconds && v.strict_mode == c.strict_mode && v.watched_apps == c.watched_apps &&
           v.mode == mode_display(c.mode) && v.server_url == c.server_url &&
           v.current_mode == (c.mode == Mode::Hardcore ? "Hardcore" : "Public") &&
           v.usage_tracking_enabled == c.usage_tracking_enabled &&
           v.idle_threshold_secs == c.idle_threshold_secs;
}

void format_hhmm_into(std::string& out, TimeOfDay t) {
    if (t.hour >= 100 || t.minute >= 100) {
        out = format_hhmm(t);  // not a time a window can hold; the general form
        return;
    }
    out.resize(5);
    out[0] = char('0' + t.hour / 10);
    out[1] = char('0' + t.hour % 10);
    out[2] = ':';
    out[3] = char('0' + t.minute / 10);
    out[4] = char('0' + t.minute % 10);
}

std::string serialize_settings_view(const SettingsView& v) {
    json::Ordered j = json::Ordered::object();
    j["downtime_start"] = v.downtime_start;
    j["downtime_end"] = v.downtime_end;
    j["grace_seconds"] = v.grace_seconds;
    j["strict_mode"] = v.strict_mode;
    j["watched_apps"] = json::Ordered::array();
    for (const auto& app : v.watched_apps) j["watched_apps"].push_back(app);
    j["mode"] = v.mode;
    j["server_url"] = v.server_url;
    j["current_mode"] = v.current_mode;
    j["monitoring_suspended"] = v.monitoring_suspended;
    j["usage_tracking_enabled"] = v.usage_tracking_enabled;
    j["idle_threshold_secs"] = v.idle_threshold_secs;
    return json::dump_compact(j);
}

SharedStatus::SharedStatus(StatusSnapshot snapshot, SettingsView view, SettingsSyncStatus sync)
    : snapshot_(std::move(snapshot)), view_(std::move(view)), sync_(std::move(sync)) {}

std::shared_ptr<SharedStatus> SharedStatus::initial(const Config& config, std::optional<std::string> history_set_aside) {
    StatusSnapshot s;
    s.history_set_aside = std::move(history_set_aside);
    s.state = "idle";
    s.overrides_remaining = config.overrides_remaining_this_month;
    s.pauses_remaining = pauses_remaining(config);
    s.paused_today = config.paused_today;
    return std::make_shared<SharedStatus>(std::move(s), build_settings_view(config), SettingsSyncStatus{});
}

StatusSnapshot SharedStatus::snapshot() const {
    std::lock_guard lock(mutex_);
    return clone_status_snapshot(snapshot_);
}

SettingsView SharedStatus::settings_view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

SettingsSyncStatus SharedStatus::sync_status() const {
    std::lock_guard lock(mutex_);
    return sync_;
}

void SharedStatus::store_status(const StatusSnapshot& snapshot, const SettingsView& view) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
    view_ = view;
}

void SharedStatus::store_sync_status(SettingsSyncStatus sync) {
    std::lock_guard lock(mutex_);
    sync_ = std::move(sync);
}

}  // namespace dw
