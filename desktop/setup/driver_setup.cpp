#include "desktop/setup/driver_setup.hpp"

#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "core/diagnostic_text.hpp"
#include "core/event_log.hpp"
#include "core/event_log_damage.hpp"
#include "core/json_write.hpp"
#include "core/unicode.hpp"
#include "core/utf8_path.hpp"
#include "desktop/driver/shared_status.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/setup/prepare_data_dir.hpp"
#include "desktop/setup/detached_thread.hpp"
#include "desktop/setup/start_config.hpp"
#include "winapi/windows.hpp"
#include "windows/foreground.hpp"

namespace dw {

namespace {

void diagnostic(const std::string& line) noexcept {
    try {
        std::fputs((line + "\n").c_str(), stderr);
    } catch (...) {
    }
}

// Runs the completion callback exactly once: when asked, or at the latest when the
// attempt's scope ends, however it ends.
class FinishOnce {
public:
    explicit FinishOnce(OnFinished f) : f_(std::move(f)) {}
    FinishOnce(const FinishOnce&) = delete;
    FinishOnce& operator=(const FinishOnce&) = delete;
    ~FinishOnce() { run(); }
    // Hands the callback on to whoever will run it instead.
    OnFinished take() { return std::exchange(f_, nullptr); }
    void run() noexcept {
        auto f = std::exchange(f_, nullptr);
        if (!f) return;
        try {
            f();
        } catch (...) {
        }
    }

private:
    OnFinished f_;
};

void put_back(MonitorReceiverSlot& slot, MonitorReceiver receiver) {
    (void)slot.with([&](std::optional<MonitorReceiver>& r) { r = std::move(receiver); });
}

// The receiver out of the `monitor_receiver` slot; none when it is empty (or poisoned).
std::optional<MonitorReceiver> take_receiver(MonitorReceiverSlot& slot) {
    auto taken = slot.with([](std::optional<MonitorReceiver>& r) { return std::exchange(r, std::nullopt); });
    if (!taken) return std::nullopt;
    return std::move(*taken);
}

bool driver_running(AppState& state) {
    auto present = state.driver.with([](const std::optional<DriverHandle>& h) { return h.has_value(); });
    return present && *present;
}

// Another connection holds the database: it will let go of it.
bool transient(const EventLogError& e) {
    const DbError* cause = e.source();
    return cause && cause->kind == DbError::Kind::Sqlite &&
           ((cause->code & 0xff) == SQLITE_BUSY || (cause->code & 0xff) == SQLITE_LOCKED);
}

void keep_failure(AppHandle& app, AppState& state, const std::string& text) {
    (void)state.start_failure.with([&](std::optional<std::string>& slot) { slot = text; });
    try {
        (void)app.emit_to_all_pages(DRIVER_START_FAILED_EVENT, json::dump_compact(json::Ordered(text)));
    } catch (...) {
    }
}

bool linked(const std::filesystem::path& dir) {
    const auto all = load_all_creds(dir / CREDENTIALS_FILE);
    return all && all->device && all->session;
}

}  // namespace

std::optional<std::string> initial_foreground_app() {
    HWND window = GetForegroundWindow();
    if (!window) return std::nullopt;
    auto app = foreground_process_info(window);
    if (!app) return std::nullopt;
    return std::move(app->app_id);
}

void start_driver_if_linked(const DriverSetup& setup, OnFinished on_finished, std::chrono::milliseconds receiver_wait) {
    FinishOnce finish(std::move(on_finished));
    auto dir = setup.app->app_data_dir();
    if (!dir) {
        diagnostic("start_driver_if_linked: failed to get app data dir: " + one_line(dir.error()));
        return;
    }
    if (!linked(*dir)) return;

    AppState& state = *setup.app_state;
    std::optional<MonitorReceiver> receiver = take_receiver(state.monitor_receiver);
    // No driver and no receiver: a stopped driver may still be on its way to hand it back.
    // Only a stop brings it back; after a failed start nothing comes.
    if (!receiver && receiver_wait.count() > 0 && state.receiver_returning && !driver_running(state) &&
        state.monitor_receiver.wait_for(receiver_wait, [&state](const std::optional<MonitorReceiver>& r) {
            return r.has_value() || !state.receiver_returning;
        }))
        receiver = take_receiver(state.monitor_receiver);
    if (!receiver) return;  // a driver runs, a set-up is under way, or an earlier start failed

    // The set-up thread takes the receiver and the callback over; if it cannot start,
    // both are still here.
    struct Handover {
        MonitorReceiver receiver;
        OnFinished on_finished;
    };
    auto handover = std::make_shared<Handover>(Handover{std::move(*receiver), finish.take()});
    auto foreground = initial_foreground_app();
    auto spawned = spawn_detached_thread([setup, handover, foreground] {
        init_driver(setup, std::move(handover->receiver), foreground, std::move(handover->on_finished));
    });
    if (!spawned) {
        diagnostic("start_driver_if_linked: failed to start the driver set-up thread: " + one_line(spawned.error()));
        put_back(state.monitor_receiver, std::move(handover->receiver));
        FinishOnce(std::move(handover->on_finished)).run();
    }
}

void init_driver(DriverSetup setup, MonitorReceiver monitor_rx, std::optional<std::string> initial_foreground_app,
                 OnFinished on_finished) {
    FinishOnce finish(std::move(on_finished));
    // Steps that fail here drop the receiver with them: no driver starts again before
    // the program restarts. Only a database another connection holds is waited for.
    AppState& state = *setup.app_state;
    auto fail = [&](const std::string& why) {
        const std::string text = driver_start_failure_text(why);
        diagnostic(text);
        keep_failure(*setup.app, state, text);
    };

    auto data_dir = setup.app->app_data_dir();
    if (!data_dir) return fail(data_dir.error());
    const std::filesystem::path dir = *data_dir;
    // A folder another user could change is never used: its credentials and settings
    // may not be the user's.
    if (auto prepared = prepare_data_dir(dir); !prepared) return fail(prepared.error());

    auto loaded = load_start_config(dir);
    if (!loaded) return fail(loaded.error());
    Config config = std::move(*loaded);
    adopt_catalog_watched_apps(config, dir);
    if constexpr (kReleaseBuild) {
        reset_local_server_url(config, dir);
        clear_local_credentials(dir);
    }

    const auto db_path = dir / "events.db";
    if (!is_valid_utf8(path_to_utf8(db_path))) return fail("Invalid path to event log");
    // Only a probe that creates the schema and reads every page: the reports open their own
    // connection later. A damaged log is kept aside once and a new one started, so that
    // the driver never runs on a log that refuses every row.
    std::optional<std::string> set_aside;
    for (;;) {
        std::optional<std::string> damage;
        if (auto probe = open_event_log(db_path, {})) {
            auto found = find_event_log_damage(*probe);
            if (found && !*found) break;
            if (found) damage = std::move(**found);
            else if (fail(found.error().to_string()); !transient(found.error())) return;
        } else if (is_damaged_event_log_error(probe.error())) {
            damage = probe.error().to_string();
        } else {
            fail(probe.error().to_string());
            if (!transient(probe.error())) return;
        }
        if (damage) {
            if (set_aside) return fail("the new event log is damaged too: " + *damage);
            auto kept = set_aside_event_log(db_path);
            if (!kept) return fail("the event log is damaged (" + one_line(*damage) + ") and " + kept.error());
            diagnostic("event log: events.db could not be read (" + one_line(*damage) + "); kept as " + *kept +
                       ", a new log is started");
            set_aside = std::move(*kept);
            continue;
        }
        // The pages may ask now and learn why monitoring is off meanwhile.
        finish.run();
        std::this_thread::sleep_for(setup.busy_retry_wait);
    }
    (void)state.start_failure.with([](std::optional<std::string>& slot) { slot.reset(); });

    auto status = SharedStatus::initial(config, std::move(set_aside));
    auto [request_tx, request_rx] = make_channel<DriverCommand>();

    // The handle goes in before the thread starts, so a driver that unlinks at once
    // cannot find the slot still empty and then have a stale handle stored after it.
    // The sender is captured by name: a lambda may not name a structured binding before clang 16.
    (void)state.driver.with([&, &sender = request_tx](std::optional<DriverHandle>& slot) {
        slot = DriverHandle{std::move(sender), dir, status, std::make_shared<UsageReader>()};
    });

    auto payload = std::make_shared<std::optional<DriverInputs>>(
        DriverInputs{std::move(monitor_rx), std::move(request_rx), setup.app, std::move(config), dir, status,
                    std::move(initial_foreground_app), setup.app_state, state.idle_source});
    auto spawned = spawn_detached_thread([payload, body = setup.body] { body(std::move(**payload)); });
    if (!spawned) {
        // Nothing ran: the receiver goes back, so a later pairing may try again.
        (void)state.driver.with([](std::optional<DriverHandle>& slot) { slot.reset(); });
        put_back(state.monitor_receiver, std::move((*payload)->monitor_rx));
        return fail(spawned.error());
    }
}

std::string driver_start_failure_text(const std::string& why) { return "Failed to initialize driver: " + one_line(why); }

StartDriverIfLinked bind_start_driver_if_linked(DriverSetup setup, std::chrono::milliseconds receiver_wait) {
    return [setup = std::move(setup), receiver_wait](OnFinished on_finished) {
        start_driver_if_linked(setup, std::move(on_finished), receiver_wait);
    };
}

}  // namespace dw
