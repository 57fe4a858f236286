// Names the calling thread for debuggers and crash reports.
#pragma once

#include <string_view>

namespace dw {

// SetThreadDescription where the system has it; nothing otherwise.
void name_this_thread(std::string_view name);

}  // namespace dw
