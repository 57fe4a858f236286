#include "desktop/driver/grace_persistence.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "core/enforcement_state_json.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/wall_clock.hpp"

namespace dw {

namespace {

// A running countdown as of `now`: everything it consumed folded in, counting on from now.
state::Grace consumed_up_to(const state::Grace& g, Instant now) {
    state::Grace out = g;
    const Instant at = std::max(now, g.started_at);
    out.elapsed_before_current = plus_elapsed(g.elapsed_before_current, g.started_at, at);
    out.started_at = at;
    return out;
}

// The text serialize_grace_file gives a running countdown, made without a JSON tree: it is
// written at every pass while the countdown runs.
void running_grace_text(const state::Grace& g, LocalDate window_date, GraceFileMemory& m) {
    if (m.tail.empty() || m.tail_app != g.watched_app || m.tail_date != window_date) {
        m.tail_app = g.watched_app;
        m.tail_date = window_date;
        m.tail = fmt::format(R"("watched_app":{}}}}},"window_date":"{}"}})", json::dump_compact(json::Sorted(g.watched_app)),
                             format_local_date(window_date));
    }
    m.scratch.clear();
    fmt::format_to(std::back_inserter(m.scratch),
                   R"({{"state":{{"Grace":{{"elapsed_before_current":[{},{}],"paused":false,"paused_at":null,)"
                   R"("paused_reason":null,"started_at":"{}",)",
                   g.elapsed_before_current.seconds, g.elapsed_before_current.nanos, format_rfc3339_z(g.started_at));
    m.scratch += m.tail;
}

}  // namespace

bool kept_across_restart(const EnforcementState& state) {
    return std::holds_alternative<state::Grace>(state) || std::holds_alternative<state::Overridden>(state) ||
           std::holds_alternative<state::Violation>(state);
}

std::string serialize_grace_file(const EnforcementState& state, LocalDate window_date) {
    json::Sorted j = json::Sorted::object();
    j["state"] = serialize_state(state);
    j["window_date"] = format_local_date(window_date);
    return json::dump_compact(j);
}

std::optional<GraceFile> parse_grace_file(std::string_view text) {
    auto v = json::parse(text);
    if (!v || !v->is_object()) return std::nullopt;
    static constexpr std::array<std::string_view, 2> kNames = {"state", "window_date"};
    std::optional<EnforcementState> state;
    std::optional<LocalDate> window_date;
    std::vector<bool> seen;
    auto err = json::read_fields(
        *v, "struct GraceFile", kNames,
        [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
            if (i == 0) {
                auto read = deserialize_state(f);
                if (!read) return read.error();
                state = std::move(*read);
                return std::nullopt;
            }
            auto t = json::read_string(f);
            if (!t) return t.error();
            auto d = parse_local_date(*t);
            if (!d) return f.error(d.error());
            window_date = *d;
            return std::nullopt;
        },
        seen);
    if (err || !state || !window_date) return std::nullopt;
    return GraceFile{std::move(*state), *window_date};
}

void persist_grace_state(const EnforcementState& state, const std::optional<OpenWindow>& open_window,
                         const DailyWindow& default_window, const date::time_zone* zone, const std::filesystem::path& dir,
                         const Clock& clock, GraceFileMemory& memory) {
    const bool was_kept = memory.grace_persisted;
    const bool kept = kept_across_restart(state);
    memory.grace_persisted = kept;
    if (kept) {
        const auto* grace = std::get_if<state::Grace>(&state);
        const bool running = grace && !grace->paused;
        const Instant now = running || !open_window ? clock.now_utc() : Instant{};
        const LocalDate window_date =
            open_window ? open_window->night : night_date(ZonedMoment{zone_or_utc(zone), now}, default_window);
        const std::optional<state::Grace> up_to =
            running ? std::optional{consumed_up_to(*grace, now)} : std::nullopt;
        const SignedDuration consumed = up_to ? up_to->elapsed_before_current : SignedDuration{};
        if (memory.written_state == state && memory.written_date == window_date && memory.written_consumed == consumed)
            return;
        if (up_to) running_grace_text(*up_to, window_date, memory);
        else memory.scratch = serialize_grace_file(state, window_date);
        if (memory.scratch != memory.written_text) {
            if (!write_file_atomic(dir / GRACE_STATE_FILE_NAME, memory.scratch)) return;
            std::swap(memory.written_text, memory.scratch);
        }
        if (memory.written_state != state) memory.written_state = state;
        memory.written_date = window_date;
        memory.written_consumed = consumed;
        return;
    }
    if (was_kept) {
        // Not retried when it fails: start-up drops a stale file.
        (void)remove_file(dir / GRACE_STATE_FILE_NAME);
        memory.written_text.clear();
        memory.written_state.reset();
    }
}

void persist_grace_state(DriverState& s) {
    // The time a running countdown consumed is measured only once a moved clock is followed.
    if (const auto* g = std::get_if<state::Grace>(&s.enforcement); g && !g->paused) follow_wall_clock(s);
    persist_grace_state(s.enforcement, s.open_window, s.config.default_window, s.current_tz, s.data_dir, s.clock,
                        s.grace_file);
}

}  // namespace dw
