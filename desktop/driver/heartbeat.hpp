// The heartbeat (alive.json), the time-zone check and the monitoring-gap check, run in
// the clock block of the pass and by the resume steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "core/event_log.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"

namespace dw {

struct DriverState;

inline constexpr const char* ALIVE_FILE_NAME = "alive.json";

// alive.json: when the driver was last alive, with both interrupt clocks.
struct AliveState {
    Instant at;
    std::uint64_t mono_awake = 0;  // nanoseconds
    std::uint64_t mono_total = 0;  // nanoseconds
    std::string boot_id;           // logon time, "+00:00" form
    bool operator==(const AliveState&) const = default;
};

// Compact JSON in field order, `at` in the "Z" form.
std::string serialize_alive_state(const AliveState& alive);
// The object form (or the positional array); anything else reads as none.
std::optional<AliveState> parse_alive_state(std::string_view text);
std::optional<AliveState> load_alive_state(const std::filesystem::path& dir);

enum class GapKind { PoweredOff, Slept, Unexplained };
std::string_view gap_kind_text(GapKind kind);

// The interrupt clocks as read now, in nanoseconds.
struct InterruptClocks {
    std::uint64_t awake = 0;
    std::uint64_t total = 0;
};

// Whole seconds asleep since the alive record by the two interrupt clocks; 0 when a
// clock reads below the record (after a restart both start again near zero).
std::int64_t slept_seconds_since(const AliveState& alive, InterruptClocks now);

// powered_off when a session was logged on after `from`; otherwise, without an alive
// record (no `slept_seconds`), unexplained; with one, slept when the sleep covers all of
// the gap but 90 s, else unexplained.
GapKind classify_gap(Instant from, Instant to, Instant logon, std::optional<std::int64_t> slept_seconds);

// Whole seconds of [from, to] inside [window_start, window_end]; may be 0 or less.
std::int64_t gap_overlap_seconds(Instant from, Instant to, Instant window_start, Instant window_end);

json::Sorted monitoring_gap_payload(Instant from, Instant to, GapKind kind, std::int64_t slept_seconds);

// Appends tz_changed when `changed` (through the backlog of rows the log refused).
void record_tz_changed(DriverState& s, Instant at, const date::time_zone* old_zone, const date::time_zone* new_zone,
                       bool changed, bool in_window);

// Reads the system zone at `t`, records a change and makes it the current zone.
void zone_check(DriverState& s, Instant t, bool in_window);

// Classifies the stretch without clock blocks from `from` to `to` and, when it overlaps
// the open window, records it; an unexplained overlap of 120 s or more marks the window
// unverified.
void check_monitoring_gap(DriverState& s, Instant from, Instant to);

// Writes alive.json; the record in memory advances even when the write fails.
void write_heartbeat(DriverState& s, Instant now);

// The zone check (every 60 s), the gap check (after 121 s without a clock block, from
// `previous`) and the heartbeat (every 30 s), in that order.
void clock_block_checks(DriverState& s, Instant now, Instant previous);

}  // namespace dw
