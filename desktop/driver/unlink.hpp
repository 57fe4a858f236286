// The unlink sequence: the server no longer knows this computer, so the driver forgets
// the link, hands the monitor back to the shell and tells the user, then ends.
#pragma once

#include <string_view>

namespace dw {

struct DriverState;

inline constexpr const char* UNLINKED_EVENT = "unlinked";

// Writes `reason_line`, deletes credentials.json, ends what belonged to the account (the
// settings sync files, the uploads still waiting: end_account_state), empties the shell's driver slot, puts
// the monitor receiver back into the `monitor_receiver` slot, blanks the tray title, shows "Device
// unlinked" and emits "unlinked". The caller leaves the loop right after.
void unlink_device(DriverState& s, std::string_view reason_line);

}  // namespace dw
