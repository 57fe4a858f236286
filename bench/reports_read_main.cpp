// The reads of the reports window, run once in a process of their own: what
// get_reports_data asks of events.db for 120 days, from a cold start. Prints one line of
// "name=milliseconds" figures (and the row counts) for the reports-read benchmark.
//
//   dw_reports_read EVENTS_DB NOW_UNIX_SECONDS
#include <fmt/format.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/catalog.hpp"
#include "core/event_log.hpp"
#include "core/streaks.hpp"
#include "core/usage.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time of the process, which a busy machine does not stretch as it does wall time.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dw_reports_read EVENTS_DB NOW_UNIX_SECONDS\n");
        return 2;
    }
    const dw::Instant now{std::chrono::seconds{std::strtoll(argv[2], nullptr, 10)}};
    // The running program has its zone and catalog long before the reports open.
    const date::time_zone* zone = date::locate_zone("Europe/Berlin");
    const dw::Catalog catalog = dw::load_embedded_catalog();

    const auto t0 = Clock::now();
    const double cpu0 = cpu_ms();
    auto log = dw::open_event_log(argv[1], [now] { return now; });
    if (!log) {
        std::fprintf(stderr, "%s\n", log.error().to_string().c_str());
        return 1;
    }
    const double open_ms = ms_since(t0);

    // get_reports_data's range for 120 days: (120 + 2) days back to two hours ahead.
    const dw::Instant from = now - std::chrono::hours{24 * 122};
    const dw::Instant to = now + std::chrono::hours{2};
    auto t = Clock::now();
    auto records = dw::usage_in_range(*log, dw::hour_bucket_start(from), to);
    if (!records) return 1;
    const double usage_ms = ms_since(t);
    t = Clock::now();
    std::size_t hour_rows = 0;
    for (const auto& row : dw::hourly_usage_rows(*records, *zone, catalog.apps)) hour_rows += row.active_seconds > 0;
    const double rows_ms = ms_since(t);
    t = Clock::now();
    auto events = dw::read_night_events(*log, from, to);
    if (!events) return 1;
    const double events_ms = ms_since(t);
    t = Clock::now();
    auto names = dw::load_app_names(*log);
    if (!names) return 1;
    const double rest_ms = ms_since(t);

    const double cpu = cpu_ms() - cpu0;
    fmt::print("cpu_ms={:.2f} total_ms={:.2f} open_ms={:.2f} usage_ms={:.2f} hour_rows_ms={:.2f} events_ms={:.2f} "
               "names_ms={:.2f} buckets={} hour_rows={} events={}\n",
               cpu, ms_since(t0), open_ms, usage_ms, rows_ms, events_ms, rest_ms, records->size(), hour_rows,
               events->size());
    return 0;
}
