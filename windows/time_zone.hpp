// The system's time zone as a zone of the IANA database.
#pragma once

#include <string_view>

#include <date/tz.h>

namespace dw {

// The zone whose name is exactly the system's zone identifier (letter case included);
// UTC when the identifier cannot be read or the database lacks it. Safe on any thread.
const date::time_zone* local_tz();

// The database zone of exactly this name, or nullptr.
const date::time_zone* find_time_zone(std::string_view name);
// The database's UTC zone.
const date::time_zone* utc_time_zone();
// The zone, or UTC when none could be read.
inline const date::time_zone* zone_or_utc(const date::time_zone* zone) { return zone ? zone : utc_time_zone(); }

}  // namespace dw
