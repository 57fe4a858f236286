// grace_state.json: a running grace countdown kept on disk so that quitting and
// restarting the program does not reset it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/daily_window.hpp"
#include "core/local_date.hpp"
#include "core/state_machine.hpp"
#include "desktop/driver/night.hpp"
#include "windows/time_zone.hpp"

namespace dw {

struct DriverState;

inline constexpr const char* GRACE_STATE_FILE_NAME = "grace_state.json";

// The file's text: {"state":{"Grace":{...}},"window_date":"%Y-%m-%d"}, compact, keys in
// ascending order at every level.
std::string serialize_grace_file(const state::Grace& grace, LocalDate window_date);

// What the persistence step remembers between passes.
struct GraceFileMemory {
    bool grace_persisted = false;  // the state was Grace at the previous step
    std::string written_text;      // what the file holds since our last successful write
    // The countdown and night `written_text` was made of: while they stay the same, no
    // text is built.
    std::optional<state::Grace> written_grace;
    LocalDate written_date{};
};

// While the state is Grace, writes the file when its text changed (the night is the open
// window's, else that of now in `zone`); in the first step after Grace ends, removes it.
// Write and removal failures are dropped: a failed write is tried again next time.
void persist_grace_state(const EnforcementState& state, const std::optional<OpenWindow>& open_window,
                         const DailyWindow& default_window, const date::time_zone* zone, const std::filesystem::path& dir,
                         const Clock& clock, GraceFileMemory& memory);
// The same over the driver's state: step 2 of every pass.
void persist_grace_state(DriverState& s);

}  // namespace dw
