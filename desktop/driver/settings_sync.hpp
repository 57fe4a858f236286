// The account-settings step: pull, merge the allowances, push or adopt.
#pragma once

#include "core/time.hpp"

namespace dw {

struct DriverState;

// Run by the profile pass right after it completed.
void account_settings_step(DriverState& s, Instant now);

}  // namespace dw
