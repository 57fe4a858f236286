// A heavy year of history for the reports' benchmarks: 50 applications every hour and
// about 20,000 night events, written into an events.db.
#pragma once

#include <filesystem>

#include "core/time.hpp"

namespace dw::bench {

inline constexpr int kHistoryDays = 365;

// The year that ends (its last hour) at `end`, in Europe/Berlin.
void write_heavy_year(const std::filesystem::path& db, Instant end);

}  // namespace dw::bench
