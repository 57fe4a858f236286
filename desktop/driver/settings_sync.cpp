#include "desktop/driver/settings_sync.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>

#include "core/local_date.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/server/account_settings.hpp"
#include "desktop/server/session.hpp"
#include "desktop/server/sync_files.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

constexpr std::uint8_t kPausesPerMonth = 4;

date::local_time<Nanos> local_at(const DriverState& s, Instant t) { return driver_zone(s)->to_local(t); }

std::string month_key_at(const DriverState& s, Instant t) {
    const date::year_month_day d{std::chrono::floor<date::days>(local_at(s, t))};
    return fmt::format("{:04}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
}

std::string hour_minute_at(const DriverState& s, Instant t) {
    const auto local = local_at(s, t);
    const date::hh_mm_ss hms{std::chrono::floor<std::chrono::minutes>(local - std::chrono::floor<date::days>(local))};
    return fmt::format("{:02}:{:02}", hms.hours().count(), hms.minutes().count());
}

void emit_base(DriverState& s) {
    s.sync_status_reset_at.reset();
    emit_settings_sync_changed(s, base_sync_status(s));
}

void save_config_quietly(const DriverState& s) { (void)save_config(s.config, s.data_dir); }

void drop_pending(DriverState& s) {
    s.pending_settings.reset();
    (void)clear_pending_settings(s.data_dir);
}

// The account's version becomes ours, with `settings` as the last known payload.
void reconcile(DriverState& s, std::int64_t version, const AccountSettingsPayload& settings) {
    s.sync_state = SyncState{version, false, settings};
    (void)save_sync_state(s.sync_state, s.data_dir);
    drop_pending(s);
}

// The server can only lower what is left this month, never raise it.
void merge_allowances(DriverState& s, const AccountSettingsState& state, Instant now) {
    if (month_key_at(s, now) != state.month_key) return;
    Config& c = s.config;
    c.overrides_remaining_this_month = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(c.overrides_remaining_this_month, state.overrides_remaining));
    const std::uint32_t left_here =
        c.pauses_used_this_month >= kPausesPerMonth ? 0 : kPausesPerMonth - c.pauses_used_this_month;
    c.pauses_used_this_month = static_cast<std::uint8_t>(kPausesPerMonth - std::min(state.pauses_remaining, left_here));
}

void mark_paused_night(DriverState& s, const AccountSettingsState& state) {
    if (!s.open_window) return;
    const std::string night = format_local_date(s.open_window->night);
    if (std::find(state.paused_nights.begin(), state.paused_nights.end(), night) != state.paused_nights.end())
        s.config.paused_today = true;
}

// Calls `request(token)` with the session's token and, on a 401 with a refresh token,
// renews once, stores the new token at once (unless the stored session is another by
// then) and calls again.
template <class Request>
auto with_renewal(DriverState& s, SessionCreds& session, Request&& request) {
    const auto path = s.data_dir / CREDENTIALS_FILE;
    auto called = call_with_session_renewal(*s.api, session.base_url, session.session_jwt, session.refresh_token,
                                            request, [&](const std::string& token) {
                                                const SessionCreds renewed_from = session;
                                                session.session_jwt = token;
                                                (void)replace_session_creds(path, renewed_from, session);
                                            });
    return std::move(called.result);
}

void adopt(DriverState& s, const AccountSettingsState& state, Instant now) {
    write_payload_into_config(s.config, *state.settings);
    reconcile(s, state.version, *state.settings);
    save_config_quietly(s);
    emit_updated_elsewhere(s, now);
}

}  // namespace

void sync_settings_step(DriverState& s, SessionCreds& session, const std::optional<std::string>& device_id,
                        const AccountSettingsPayload& payload, std::int64_t base_version, Instant now) {
    s.sync_state.dirty = true;
    (void)save_sync_state(s.sync_state, s.data_dir);

    std::optional<std::string_view> device;
    if (device_id) device = *device_id;
    auto pushed = with_renewal(s, session, [&](const std::string& token) {
        return push_account_settings(*s.api, session.base_url, token, base_version, payload, device);
    });
    if (!pushed) {
        s.sync_status_reset_at.reset();
        emit_settings_sync_changed(s, {"offline", std::nullopt});
        return;
    }

    auto accept = [&](const AccountSettingsState& state) {
        reconcile(s, state.version, state.settings.value_or(payload));
        save_config_quietly(s);
        s.sync_status_reset_at.reset();
        emit_settings_sync_changed(s, {"idle", std::nullopt});
    };
    if (const auto* accepted = pushed->get_if<PushOutcome::Accepted>()) {
        accept(accepted->state);
    } else if (const auto* conflict = pushed->get_if<PushOutcome::Conflict>()) {
        // The local edit gives way to the account's version.
        if (conflict->current.settings)
            adopt(s, conflict->current, now);
        else
            accept(conflict->current);
    } else if (const auto* locked = pushed->get_if<PushOutcome::Locked>()) {
        // A curfew runs elsewhere: the edit is undone.
        if (s.sync_state.last_known_settings) {
            write_payload_into_config(s.config, *s.sync_state.last_known_settings);
            save_config_quietly(s);
        }
        s.sync_state.dirty = false;
        (void)save_sync_state(s.sync_state, s.data_dir);
        std::optional<std::string> until;
        if (locked->locked_until) until = hour_minute_at(s, *locked->locked_until);
        emit_transient_sync_status(s, {"locked", std::move(until)}, now);
    }
}

void account_settings_step(DriverState& s, Instant now) {
    if (!s.api) return;
    const auto path = s.data_dir / CREDENTIALS_FILE;
    auto session = load_session_creds(path);
    if (!session) return;
    std::optional<std::string> device_id;
    if (auto all = load_all_creds(path); all && all->device) device_id = all->device->device_id;
    const std::string zone{driver_zone(s)->name()};

    auto fetched = with_renewal(s, *session, [&](const std::string& token) {
        return fetch_account_settings(*s.api, session->base_url, token, zone);
    });
    s.publication_mark = true;
    if (!fetched) {
        emit_base(s);
        return;
    }
    const AccountSettingsState& state = *fetched;
    merge_allowances(s, state, now);
    mark_paused_night(s, state);

    const bool window_open = s.open_window.has_value();
    const bool dirty = s.sync_state.dirty;
    if (!window_open && (dirty || !state.settings)) {
        // A local edit, or an account without settings, which receives this computer's.
        sync_settings_step(s, *session, device_id, local_payload(s.config), dirty ? s.sync_state.server_version : 0,
                           now);
        return;
    }
    const bool newer = !dirty && state.settings && state.version != s.sync_state.server_version;
    if (newer && !window_open) {
        adopt(s, state, now);
        return;
    }
    if (newer) {
        // Parked until the window closes; the base status then says so.
        s.pending_settings = PendingSettings{*state.settings, state.version};
        (void)save_pending_settings(*s.pending_settings, s.data_dir);
    }
    save_config_quietly(s);
    emit_base(s);
}

}  // namespace dw
