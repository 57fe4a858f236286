// Which application a foreground window belongs to: the WinEvent hook callback, the
// process identity of a window and the FileDescription of an executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "windows/foreground_app.hpp"
#include "winapi/windows.hpp"

namespace dw {

// The monitor's EVENT_SYSTEM_FOREGROUND callback: posts Foreground for a window whose
// process can be identified, and nothing otherwise.
void CALLBACK on_foreground_win_event(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG id_object, LONG id_child,
                                      DWORD event_thread, DWORD event_time);

// The application of a window's process; nothing for this process, process id 0, a
// process that refuses the query, or an executable whose name does not end in ".exe".
// Safe on any thread.
std::optional<ForegroundApp> foreground_process_info(HWND hwnd);

// The first non-blank FileDescription of the executable's version resource, in the
// order of its translation table. Safe on any thread.
std::optional<std::string> exe_file_description(std::string_view path);

}  // namespace dw
