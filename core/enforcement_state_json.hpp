// The stored JSON form of an enforcement state (the `state` of grace_state.json).
//
// Externally tagged: "Idle", "Monitoring" and "Resolved" are bare strings, the other
// variants an object with the variant name as its one key. Instants are RFC 3339 in UTC
// ending in "Z"; the consumed countdown time is [seconds, nanoseconds] in floor form.
#pragma once

#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/state_machine.hpp"

namespace dw {

// Reads any of the six variants. Unknown keys inside a variant's object are skipped; a
// field given twice, a wrong type or an out-of-range value is an error, and so is a Grace
// whose `paused` disagrees with its `paused_reason` and `paused_at` (paused exactly when
// both are given).
Expected<EnforcementState, json::JsonError> deserialize_state(const json::Value& value);

// The stored form, keys in ascending byte order (write it with `json::dump_compact`).
json::Sorted serialize_state(const EnforcementState& state);

}  // namespace dw
