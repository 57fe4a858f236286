// Calls that not every Windows has (and Wine lacks some), looked up at run time: the
// program starts on every system and falls back where one is missing.
#pragma once

#include <string_view>

#include "windows/wide.hpp"
#include "winapi/windows.hpp"

namespace dw {

// The function `name` of the already loaded system module `module` ("kernel32.dll"),
// or nullptr when the system has none.
template <class Function>
Function system_function(std::string_view module, const char* name) {
    const HMODULE handle = GetModuleHandleW(to_wide(module).c_str());
    if (!handle) return nullptr;
    const FARPROC found = GetProcAddress(handle, name);
    return found ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

}  // namespace dw
