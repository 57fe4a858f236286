// grace_state.json: what a restart inside the night must find again — a grace countdown,
// an override in force or the night's fall — so that quitting and restarting the program
// neither resets a countdown nor forgets a paid override or a fall.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/daily_window.hpp"
#include "core/local_date.hpp"
#include "core/signed_duration.hpp"
#include "core/state_machine.hpp"
#include "desktop/driver/night.hpp"
#include "windows/time_zone.hpp"

namespace dw {

struct DriverState;

inline constexpr const char* GRACE_STATE_FILE_NAME = "grace_state.json";

// Grace, Overridden and Violation outlive a restart inside their night; the others
// leave nothing on disk.
bool kept_across_restart(const EnforcementState& state);

// The file's text: {"state":{...},"window_date":"%Y-%m-%d"}, compact, keys in ascending
// order at every level.
std::string serialize_grace_file(const EnforcementState& state, LocalDate window_date);

// The file's record; none when the text is not one (such a file is left alone).
struct GraceFile {
    EnforcementState state;
    LocalDate window_date;
};
std::optional<GraceFile> parse_grace_file(std::string_view text);

// What the persistence step remembers between passes.
struct GraceFileMemory {
    bool grace_persisted = false;  // the state was one kept across a restart at the previous step
    std::string written_text;      // what the file holds since our last successful write
    // The state, night and consumed time `written_text` was made of: while they stay the
    // same, no text is built.
    std::optional<EnforcementState> written_state;
    LocalDate written_date{};
    SignedDuration written_consumed;
    // A running countdown's text is made at every pass into `scratch`, from the tail that
    // only its application and night change.
    std::string scratch;
    std::string tail_app;
    LocalDate tail_date{};
    std::string tail;
};

// While the state is kept across a restart, writes the file when its text changed (the
// night is the open window's, else that of now in `zone`); in the first step after that
// ends, removes it. A running countdown is written as the time it consumed up to now, at
// every pass, so that a restart counts on from the last pass, never counts the time the
// program was not running and never gives back front time, however short each run. Write
// and removal failures are dropped: a failed write is tried again next time.
void persist_grace_state(const EnforcementState& state, const std::optional<OpenWindow>& open_window,
                         const DailyWindow& default_window, const date::time_zone* zone, const std::filesystem::path& dir,
                         const Clock& clock, GraceFileMemory& memory);
// The same over the driver's state: step 2 of every pass.
void persist_grace_state(DriverState& s);

}  // namespace dw
