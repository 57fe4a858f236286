#include "desktop/driver/heartbeat.hpp"

#include <algorithm>
#include <array>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/json_record.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "windows/logon_time.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

constexpr std::array<std::string_view, 4> kAliveFields = {"at", "mono_awake", "mono_total", "boot_id"};
constexpr std::int64_t kSleepSlackSecs = 90;
constexpr std::int64_t kUnverifiedOverlapSecs = 120;

Expected<Instant, json::JsonError> read_timestamp(const json::Value& v) {
    auto text = json::read_string(v);
    if (!text) return unexpected(std::move(text).error());
    auto t = parse_rfc3339(*text);
    if (!t) return unexpected(json::invalid_value(v, "an RFC 3339 timestamp"));
    return *t;
}

std::uint64_t clock_gain(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

InterruptClocks read_interrupt_clocks(const PlatformClock& clock) {
    return {clock.unbiased_interrupt_time_nanos(), clock.interrupt_time_nanos()};
}

}  // namespace

std::string serialize_alive_state(const AliveState& alive) {
    json::Ordered j = json::Ordered::object();
    j["at"] = format_rfc3339_z(alive.at);
    j["mono_awake"] = alive.mono_awake;
    j["mono_total"] = alive.mono_total;
    j["boot_id"] = alive.boot_id;
    return json::dump_compact(j);
}

std::optional<AliveState> parse_alive_state(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::nullopt;
    AliveState alive;
    const json::RecordShape shape{"struct AliveState", kAliveFields, 4, 4};
    auto err = json::read_record(*v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(alive.at, read_timestamp(f));
            case 1: return json::assign(alive.mono_awake, json::read_u64(f));
            case 2: return json::assign(alive.mono_total, json::read_u64(f));
            default: return json::assign(alive.boot_id, json::read_string(f));
        }
    });
    if (err) return std::nullopt;
    return alive;
}

std::optional<AliveState> load_alive_state(const std::filesystem::path& dir) {
    auto text = read_file(dir / ALIVE_FILE_NAME);
    if (!text) return std::nullopt;
    return parse_alive_state(*text);
}

std::string_view gap_kind_text(GapKind kind) {
    switch (kind) {
        case GapKind::PoweredOff: return "powered_off";
        case GapKind::Slept: return "slept";
        case GapKind::Unexplained: return "unexplained";
    }
    return "unexplained";
}

std::int64_t slept_seconds_since(const AliveState& alive, InterruptClocks now) {
    constexpr std::uint64_t kNanosPerSec = 1'000'000'000;
    const auto awake = std::int64_t(clock_gain(now.awake, alive.mono_awake) / kNanosPerSec);
    const auto total = std::int64_t(clock_gain(now.total, alive.mono_total) / kNanosPerSec);
    return std::max<std::int64_t>(0, total - awake);
}

GapKind classify_gap(Instant from, Instant to, Instant logon, std::optional<std::int64_t> slept_seconds) {
    // A session logged on during the gap means the computer was restarted (or signed in anew).
    if (logon > from) return GapKind::PoweredOff;
    if (!slept_seconds) return GapKind::Unexplained;
    const std::int64_t span = std::max<std::int64_t>(0, whole_seconds(to - from));
    return *slept_seconds >= span - kSleepSlackSecs ? GapKind::Slept : GapKind::Unexplained;
}

std::int64_t gap_overlap_seconds(Instant from, Instant to, Instant window_start, Instant window_end) {
    return whole_seconds(std::min(to, window_end) - std::max(from, window_start));
}

json::Sorted monitoring_gap_payload(Instant from, Instant to, GapKind kind, std::int64_t slept_seconds) {
    json::Sorted p = json::Sorted::object();
    p["from"] = format_rfc3339_offset(from);
    p["kind"] = gap_kind_text(kind);
    p["slept_seconds"] = slept_seconds;
    p["to"] = format_rfc3339_offset(to);
    return p;
}

void record_tz_changed(DriverState& s, Instant at, const date::time_zone* old_zone, const date::time_zone* new_zone,
                       bool changed, bool in_window) {
    if (!changed) return;
    const std::string from(zone_or_utc(old_zone)->name());
    const std::string to(zone_or_utc(new_zone)->name());
    json::Sorted p = json::Sorted::object();
    p["from"] = from;
    p["in_window"] = in_window;
    p["to"] = to;
    record_event(s, "tz_changed", at, to, std::move(p));
}

void zone_check(DriverState& s, Instant t, bool in_window) {
    s.last_zone_check_at = t;
    const date::time_zone* zone = local_tz();
    record_tz_changed(s, t, s.current_tz, zone, zone != s.current_tz, in_window);
    s.current_tz = zone;
}

void check_monitoring_gap(DriverState& s, Instant from, Instant to) {
    if (to <= from) return;
    const Instant logon = session_logon_time();
    std::optional<std::int64_t> slept;
    if (s.alive) slept = slept_seconds_since(*s.alive, read_interrupt_clocks(s.clock));
    const GapKind kind = classify_gap(from, to, logon, slept);
    if (!s.open_window) return;
    const std::int64_t overlap = gap_overlap_seconds(from, to, s.open_window->started_at, s.open_window->planned_end);
    if (overlap <= 0) return;
    record_event(s, "monitoring_gap", to, driver_zone(s)->name(), monitoring_gap_payload(from, to, kind, slept.value_or(0)));
    if (kind == GapKind::Unexplained && overlap >= kUnverifiedOverlapSecs) s.window_unverified = true;
}

void write_heartbeat(DriverState& s, Instant now) {
    const InterruptClocks clocks = read_interrupt_clocks(s.clock);
    AliveState alive{now, clocks.awake, clocks.total, format_rfc3339_offset(session_logon_time())};
    (void)write_file_atomic(s.data_dir / ALIVE_FILE_NAME, serialize_alive_state(alive));
    s.alive = std::move(alive);
}

void clock_block_checks(DriverState& s, Instant now, Instant previous) {
    // A check the clock was set back behind is due at once rather than when the clock has
    // caught up with it. A clock set forward is a stretch without clock blocks: a gap.
    const auto due = [now](Instant last, std::int64_t every) { return now < last || whole_seconds(now - last) >= every; };
    if (due(s.last_zone_check_at, 60)) zone_check(s, now, s.open_window.has_value());
    if (whole_seconds(now - previous) >= 121) check_monitoring_gap(s, s.alive ? s.alive->at : previous, now);
    if (due(s.last_heartbeat_at, 30)) {
        s.last_heartbeat_at = now;
        write_heartbeat(s, now);
    }
}

}  // namespace dw
