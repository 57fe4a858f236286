#include "tests/shell/support/reports_fixture.hpp"

#include <date/tz.h>

#include "core/config.hpp"
#include "core/usage.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/support/instants.hpp"

namespace dw::test {

ReportsTest::ReportsTest() : published(SharedStatus::initial(config_default())) {
    auto [tx, rx] = make_channel<DriverCommand>();
    requests.emplace(std::move(rx));
    store_handle(*app_state, DriverHandle{std::move(tx), dir.path(), published, reader});
    app->manage(app_state);
    auto opened = open_event_log(dir.path() / "events.db", {});
    if (!opened) throw std::runtime_error(opened.error().to_string());
    log.emplace(std::move(*opened));
}

Instant ReportsTest::local(std::string_view zone, std::string_view local_time) {
    const Instant as_utc = at(std::string(local_time) + "Z");
    const date::local_time<Nanos> wall{as_utc.time_since_epoch()};
    return date::locate_zone(zone)->to_sys(wall, date::choose::earliest);
}

void ReportsTest::set_local_now(std::string_view zone, std::string_view local_time) {
    desktop.set_zone(zone);
    desktop.set_wall(local(zone, local_time));
    event_zone = zone;
}

void ReportsTest::log_event(std::string_view type, Instant t, const json::Sorted& payload) {
    log_event_in(event_zone, type, t, payload);
}

void ReportsTest::log_event_in(std::string_view zone, std::string_view type, Instant t, const json::Sorted& payload) {
    auto seq = append_event(*log, type, t, zone, payload);
    ASSERT_TRUE(seq) << seq.error().to_string();
}

void ReportsTest::add_usage(Instant hour, std::string_view app_id, std::uint32_t seconds) {
    auto added = add_usage_seconds(*log, hour, app_id, "Europe/Berlin", seconds);
    ASSERT_TRUE(added) << added.error().to_string();
}

void ReportsTest::set_name(std::string_view app_id, std::string_view name) {
    auto stored = upsert_app_name(*log, app_id, name);
    ASSERT_TRUE(stored) << stored.error().to_string();
}

void ReportsTest::exec(std::string_view sql) {
    auto done = log->connection().execute_batch(sql);
    ASSERT_TRUE(done) << done.error().debug_string();
}

void ReportsTest::set_view(std::string start, std::string end, bool strict_mode) {
    SettingsView view = published->settings_view();
    view.downtime_start = std::move(start);
    view.downtime_end = std::move(end);
    view.strict_mode = strict_mode;
    published->store_status(published->snapshot(), std::move(view));
}

namespace {
json::Ordered parsed(const CommandResult& reply) {
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return nullptr;
    return json::Ordered::parse(*reply);
}
}  // namespace

json::Ordered ReportsTest::reports(std::uint32_t days) {
    return parsed(invoke("get_reports_data", R"({"days":)" + std::to_string(days) + "}"));
}

json::Ordered ReportsTest::summary(std::uint32_t days) {
    return parsed(invoke("get_local_usage_summary", R"({"days":)" + std::to_string(days) + "}"));
}

}  // namespace dw::test
