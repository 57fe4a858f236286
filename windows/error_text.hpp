// The text of a Windows error for start-up failure messages.
#pragma once

#include <string>

#include "winapi/windows.hpp"

namespace dw {

// "Access is denied. (0x80070005)": the system's message and the error as an HRESULT;
// the HRESULT alone when the system has no message for it.
std::string windows_error_text(DWORD code);

}  // namespace dw
