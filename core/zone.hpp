// IANA time zones of the system's tz database, looked up by exact name.
#pragma once

#include <date/tz.h>

#include <string_view>

namespace dw {

using TimeZone = const date::time_zone*;

// The zone of exactly this name (letter case counts), or nullptr when the database
// does not hold it.
TimeZone find_zone(std::string_view name);
// The zone "UTC".
TimeZone utc_zone();
// find_zone, falling back to UTC.
TimeZone zone_or_utc(std::string_view name);

}  // namespace dw
