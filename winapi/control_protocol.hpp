// The control protocol of the simulated desktop: one JSON object per line each way.
//
// Request: {"command": NAME, ...}. Commands and their keys:
//   front {image, description?}   bring an executable to the front (started when new)
//   lock, unlock, suspend, resume
//   end-session {logoff?, cancel?}
//   idle {seconds}                 seconds since the last input
//   wall {time}                    set the wall clock (RFC 3339)
//   advance {seconds}, sleep {seconds}
//   rate {rate}                    host clock speed
//   zone {zone}                    the system's time-zone identifier
//   app-path {root, exe, path?}    the App Paths entry of an executable under "machine"
//                                  or "user"; without a path the entry is removed
//   state
// Reply: {"ok": true, "state": {...}} or {"ok": false, "error": TEXT}.
#pragma once

#include <string>
#include <string_view>

namespace dw::sim {

// Names the socket path; without it no control socket is opened.
inline constexpr const char* kControlSocketVariable = "DUSKWATCH_DESKTOP_SOCKET";
// The socket's file name in a local run (scripts/run.sh): in $XDG_RUNTIME_DIR, or else in
// the run's state folder next to the build folder.
inline constexpr const char* kLocalRunSocketName = "dw-desktop.sock";
// A run driven through the control socket may name the desktop's first wall time (an
// RFC 3339 instant) and zone, so that the program's first passes already see them.
inline constexpr const char* kStartWallVariable = "DUSKWATCH_DESKTOP_WALL";
inline constexpr const char* kStartZoneVariable = "DUSKWATCH_DESKTOP_ZONE";
// With the control socket, a file where the desktop keeps its clock, so that the next run
// can go on from where this one left it (scripts/run.sh does): one line,
// {"utc": ..., "host": ..., "rate": R, "zone": ...}, the clock's line (ClockLine) and the
// zone. Written at the start and after each request that changed either.
inline constexpr const char* kClockFileVariable = "DUSKWATCH_DESKTOP_CLOCK_FILE";
// The longest request line a server reads.
inline constexpr std::size_t kControlRequestLimit = 64 * 1024;

class Desktop;

// Carries out one request line on the desktop and returns the reply line (no newline).
std::string handle_control_request(Desktop& desktop, std::string_view line);

// The clock file's line for the desktop as it is now (no newline).
std::string clock_file_line(const Desktop& desktop);

}  // namespace dw::sim
