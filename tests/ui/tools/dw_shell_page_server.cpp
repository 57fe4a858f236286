// dw-shell-page-server: the browser harness's page server with the program's own command
// handler behind it, over a data folder whose history the test wrote.
//
//   dw-shell-page-server --seed JSON
//
// The seed says what the program finds (every member but "now" may be left out):
//   {"now": "2026-03-31T10:00:00Z",          the simulated desktop's clock (virtual)
//    "zone": "Europe/Berlin",                its time zone
//    "downtime": {"start": "21:00", "end": "06:00", "strict_mode": false},
//    "events": [{"type": "violation", "at": "...Z", "payload": {...}, "zone": "..."}],
//                                            (an event's own zone, else the seed's)
//    "usage": [{"hour": "...Z", "app_id": "code.exe", "seconds": 600}],
//    "app_names": {"code.exe": "Visual Studio Code"}}
// The history goes into events.db through the event log's own writers. No driver thread
// runs: the driver handle is this tool's, publishing the default settings with the seed's
// curfew, so the commands that read answer from it and those that ask the driver wait
// out their reply time.
//
// Prints its base URL as the first line of standard output and serves until standard
// input closes, like dw-page-server.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/config.hpp"
#include "core/event_log.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"
#include "core/usage.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/invoke.hpp"
#include "tests/support/fake_shell.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/harness/page_server.hpp"
#include "ui/native/context_builder_thread.hpp"
#include "winapi/simulator.hpp"

namespace {

using dw::json::Sorted;

dw::Instant instant(const Sorted& text) {
    auto t = dw::parse_rfc3339(text.get<std::string>());
    if (!t) throw std::runtime_error(t.error());
    return *t;
}

template <class T>
void check(const T& done) {
    if (!done) throw std::runtime_error(done.error().to_string());
}

// Writes the seed's history the way the driver does.
void write_history(const std::filesystem::path& db, const Sorted& seed, const std::string& zone) {
    auto opened = dw::open_event_log(db, [now = instant(seed.at("now"))] { return now; });
    check(opened);
    dw::EventLog& log = *opened;
    for (const auto& e : seed.value("events", Sorted::array())) {
        check(dw::append_event(log, e.at("type").get<std::string>(), instant(e.at("at")), e.value("zone", zone),
                               e.value("payload", Sorted::object())));
    }
    for (const auto& u : seed.value("usage", Sorted::array())) {
        check(dw::add_usage_seconds(log, instant(u.at("hour")), u.at("app_id").get<std::string>(), zone,
                                    u.at("seconds").get<std::uint32_t>()));
    }
    const Sorted names = seed.value("app_names", Sorted::object());
    for (const auto& [app_id, name] : names.items()) {
        check(dw::upsert_app_name(log, app_id, name.get<std::string>()));
    }
}

// Each call goes through the bridge's dispatch on the shell's main thread, as in the
// program, and waits for its answer.
class ShellBackend final : public dw::ui::harness::CommandBackend {
public:
    ShellBackend(dw::test::FakeShell& shell, dw::Application& app) : shell_(shell), app_(app) {}

    dw::ui::BridgeResult call(std::string_view label, std::string_view command, std::string_view args_json) override {
        auto promise = std::make_shared<std::promise<dw::CommandResult>>();
        auto answer = promise->get_future();
        dw::CommandCall call{std::string(command), std::string(args_json), std::string(label),
                             dw::CommandReply([promise](dw::CommandResult r) { promise->set_value(std::move(r)); })};
        shell_.on_main([&] { dw::dispatch_command(app_, std::move(call)); });
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return dw::unexpected(std::string("harness: no reply from ") + std::string(command));
        return answer.get();
    }

private:
    dw::test::FakeShell& shell_;
    dw::Application& app_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--seed") {
        std::fprintf(stderr, "usage: dw-shell-page-server --seed JSON\n");
        return 2;
    }
    dw::test::TempDir dir;
    std::optional<dw::sim::Desktop> desktop;
    std::shared_ptr<dw::SharedStatus> published = dw::SharedStatus::initial(dw::config_default());
    try {
        const Sorted seed = Sorted::parse(argv[2]);
        const std::string zone = seed.value("zone", std::string("UTC"));
        desktop.emplace(dw::sim::DesktopOptions{.start = instant(seed.at("now")), .zone = zone});
        if (seed.contains("downtime")) {
            const Sorted& downtime = seed["downtime"];
            dw::SettingsView view = published->settings_view();
            view.downtime_start = downtime.value("start", view.downtime_start);
            view.downtime_end = downtime.value("end", view.downtime_end);
            view.strict_mode = downtime.value("strict_mode", view.strict_mode);
            published->store_status(published->snapshot(), std::move(view));
        }
        write_history(dir.path() / "events.db", seed, zone);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dw-shell-page-server: bad seed: %s\n", e.what());
        return 2;
    }

    auto shell = std::make_shared<dw::test::FakeShell>(dir.path());
    auto app = std::make_unique<dw::Application>(shell);
    auto [requests, receiver] = dw::make_channel<dw::DriverCommand>();
    auto state = std::make_shared<dw::AppState>();
    dw::test::store_handle(*state, dw::DriverHandle{std::move(requests), dir.path(), published});
    app->manage(state);

    ShellBackend backend(*shell, *app);
    auto context = dw::ui::app_context_or_exit(dw::ui::embedded_page_assets());
    auto server = dw::ui::harness::PageServer::start(*context, {.commands = &backend});
    if (!server) {
        std::fprintf(stderr, "dw-shell-page-server: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("%s\n", (*server)->base_url().c_str());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    // The server stops before the application it calls into.
    server->reset();
    app.reset();
    return 0;
}
