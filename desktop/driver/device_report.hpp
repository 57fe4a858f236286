// The device report: this computer's name and version, told to the server once a run.
#pragma once

namespace dw {

struct DriverState;

// Tells the server this computer's name and version; sets `device_reported`.
void report_device_identity(DriverState& s);

}  // namespace dw
