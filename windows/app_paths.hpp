// Naming an application that the app_names table does not know yet: its executable is
// looked up under the registry's App Paths keys (machine first, then user) and its
// version resource's FileDescription is the name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "winapi/windows.hpp"

namespace dw {

// The path registered for the executable `app_id` ("code.exe") under `root`: the App
// Paths key's default value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ, references left
// unexpanded), without trailing NULs and without double quotes at either end. Nothing
// when the key or value is missing, of another type, longer than 64 KiB, or empty.
std::optional<std::string> app_paths_entry(HKEY root, std::string_view app_id);

// The FileDescription of the executable registered for `app_id`, the machine's entry
// first. A registered path ends the search even when its file has no description.
std::optional<std::string> display_name_for_exe_id(std::string_view app_id);

}  // namespace dw
