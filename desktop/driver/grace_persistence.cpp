#include "desktop/driver/grace_persistence.hpp"

#include "core/enforcement_state_json.hpp"
#include "core/files.hpp"
#include "core/json_write.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw {

std::string serialize_grace_file(const state::Grace& grace, LocalDate window_date) {
    json::Sorted j = json::Sorted::object();
    j["state"] = serialize_state(EnforcementState{grace});
    j["window_date"] = format_local_date(window_date);
    return json::dump_compact(j);
}

void persist_grace_state(const EnforcementState& state, const std::optional<OpenWindow>& open_window,
                         const DailyWindow& default_window, const date::time_zone* zone, const std::filesystem::path& dir,
                         const Clock& clock, GraceFileMemory& memory) {
    const bool was_grace = memory.grace_persisted;
    const auto* grace = std::get_if<state::Grace>(&state);
    memory.grace_persisted = grace != nullptr;
    if (grace) {
        const LocalDate window_date =
            open_window ? open_window->night
                        : night_date(ZonedMoment{zone_or_utc(zone), clock.now_utc()}, default_window);
        if (memory.written_grace == *grace && memory.written_date == window_date) return;
        std::string text = serialize_grace_file(*grace, window_date);
        if (text != memory.written_text) {
            if (!write_file_atomic(dir / GRACE_STATE_FILE_NAME, text)) return;
            memory.written_text = std::move(text);
        }
        memory.written_grace = *grace;
        memory.written_date = window_date;
        return;
    }
    if (was_grace) {
        // Not retried when it fails: start-up drops a stale file.
        (void)remove_file(dir / GRACE_STATE_FILE_NAME);
        memory.written_text.clear();
        memory.written_grace.reset();
    }
}

void persist_grace_state(DriverState& s) {
    persist_grace_state(s.enforcement, s.open_window, s.config.default_window, s.current_tz, s.data_dir, s.clock,
                        s.grace_file);
}

}  // namespace dw
