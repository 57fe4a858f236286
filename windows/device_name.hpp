// What this computer is called, for the device report.
#pragma once

#include <string>
#include <string_view>

namespace dw {

// COMPUTERNAME, else the output of the hostname command, else "Unknown device"; never
// empty, at most 80 characters.
std::string device_name();

// Trimmed of white space, "Unknown device" when nothing is left, cut to its first 80
// Unicode scalar values.
std::string sanitize_device_name(std::string_view text);

}  // namespace dw
