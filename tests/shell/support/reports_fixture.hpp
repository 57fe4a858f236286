// The application with a driver handle of the test's own (no driver thread: the test
// sets the published settings view), the simulated desktop's clock and zone, and a
// connection of the test's own to events.db for writing the history the reports read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_log.hpp"
#include "core/json_write.hpp"
#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_handle.hpp"
#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {

// Zones the report cases are read in.
inline constexpr const char* kBerlin = "Europe/Berlin";
inline constexpr const char* kKolkata = "Asia/Kolkata";  // +05:30 all year

class ReportsTest : public ShellTest {
protected:
    ReportsTest();

    // The instant of a local time ("2026-03-31T12:00:00", fractions allowed) in `zone`;
    // a repeated local time is its earlier instant.
    static Instant local(std::string_view zone, std::string_view local_time);
    // The system zone, and the wall clock at that local time there.
    void set_local_now(std::string_view zone, std::string_view local_time);

    // Stored with the zone of the last set_local_now, as the driver stores the system's.
    void log_event(std::string_view type, Instant at, const json::Sorted& payload = json::Sorted::object());
    void log_event_in(std::string_view zone, std::string_view type, Instant at, const json::Sorted& payload);
    void add_usage(Instant hour, std::string_view app_id, std::uint32_t seconds);
    void set_name(std::string_view app_id, std::string_view name);
    void exec(std::string_view sql);
    // The settings view the handle publishes, with these downtime texts.
    void set_view(std::string start, std::string end, bool strict_mode = false);

    // The command's reply, parsed in key order; a failed call fails the test and gives null.
    json::Ordered reports(std::uint32_t days = 120);
    json::Ordered summary(std::uint32_t days = 7);

    std::shared_ptr<AppState> app_state = std::make_shared<AppState>();
    std::shared_ptr<SharedStatus> published;
    std::shared_ptr<UsageReader> reader = std::make_shared<UsageReader>();
    std::optional<RequestReceiver> requests;
    std::optional<EventLog> log;
    std::string event_zone = kBerlin;
};

}  // namespace dw::test
