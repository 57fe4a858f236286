#include "windows/thread_name.hpp"

#include "windows/system_function.hpp"

namespace dw {

void name_this_thread(std::string_view name) {
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Windows 10 1607 and later; a name is only a help, so older systems go without.
    const auto set_description = system_function<SetThreadDescriptionFn>("kernel32.dll", "SetThreadDescription");
    if (set_description) set_description(GetCurrentThread(), to_wide(name).c_str());
}

}  // namespace dw
