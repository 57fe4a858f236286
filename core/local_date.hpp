// Local calendar dates ("%Y-%m-%d") as the state files and payloads write them.
#pragma once

#include <date/date.h>

#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

using LocalDate = date::year_month_day;

// "2026-12-14": four-digit year, two-digit month and day.
std::string format_local_date(LocalDate d);
// Reads exactly that form (a valid calendar date, years 0000 to 9999).
Expected<LocalDate, std::string> parse_local_date(std::string_view text);

}  // namespace dw
