#include "desktop/setup/driver_setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include <sqlite3.h>

#include "core/catalog.hpp"
#include "core/event_log.hpp"
#include "core/event_log_damage.hpp"
#include "core/files.hpp"
#include "core/json_write.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/setup/start_config.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/support/recording_app_handle.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/simulator.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

// What a driver thread was started with, kept for the test instead of being run.
struct CapturedStart {
    std::mutex mutex;
    std::condition_variable ran;
    std::optional<DriverInputs> start;
    int runs = 0;
};

class NoDataDir final : public AppHandle {
public:
    Expected<std::filesystem::path, std::string> app_data_dir() const override {
        return unexpected(std::string("no home folder"));
    }
    Expected<void, std::string> show_notification(std::string_view, std::string_view) override { return {}; }
    Expected<void, std::string> emit_to_all_pages(std::string_view, std::string_view) override { return {}; }
    TrayIcon* tray_by_id(std::string_view) override { return nullptr; }
};

class DriverSetupTest : public ::testing::Test {
protected:
    DriverSetupTest() {
        auto [tx, rx] = make_monitor_channel();
        monitor_tx = std::move(tx);
        test::put_receiver(*app_state, std::move(rx));
        setup.app = app;
        setup.app_state = app_state;
        setup.body = [captured = captured](DriverInputs start) {
            std::lock_guard lock(captured->mutex);
            captured->start.emplace(std::move(start));
            ++captured->runs;
            captured->ran.notify_all();
        };
    }

    // A server address that no build resets; nothing here calls the server.
    void link(std::string base_url = "https://api.duskwatch.example", bool with_device = true) {
        StoredAllCreds all;
        all.session = SessionCreds{"jwt", "refresh", base_url, std::nullopt, false, 0, std::nullopt};
        if (with_device) all.device = StoredCredentials{"device-1", "device-token", base_url};
        ASSERT_TRUE(save_all_creds(folder / CREDENTIALS_FILE, all));
    }

    // Runs start_driver_if_linked and waits until its attempt has ended; the standard
    // error written meanwhile is returned.
    std::string start_and_wait() {
        std::promise<void> done;
        auto finished = done.get_future();
        int calls = 0;
        testing::internal::CaptureStderr();
        start_driver_if_linked(setup, [&] {
            ++calls;
            done.set_value();
        });
        const bool ended = finished.wait_for(10s) == std::future_status::ready;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended);
        EXPECT_EQ(calls, 1);
        return err;
    }

    bool slot_filled() { return test::has_receiver(*app_state); }
    std::optional<std::string> start_failure() {
        auto text = app_state->start_failure.with([](std::optional<std::string>& t) { return t; });
        return text ? *text : std::nullopt;
    }
    bool handle_stored() { return test::has_handle(*app_state); }
    // A copy of the stored handle's parts.
    std::optional<DriverHandle> handle_copy() {
        auto copy = app_state->driver.with([](std::optional<DriverHandle>& h) -> std::optional<DriverHandle> {
            if (!h) return std::nullopt;
            return DriverHandle{h->commands.clone(), h->data_dir, h->published, h->usage_reader};
        });
        return copy ? std::move(*copy) : std::nullopt;
    }
    int body_runs() {
        std::lock_guard lock(captured->mutex);
        return captured->runs;
    }
    // The driver thread runs its body some time after the set-up has ended.
    int body_runs_once_started() {
        std::unique_lock lock(captured->mutex);
        captured->ran.wait_for(lock, 10s, [&] { return captured->runs > 0; });
        return captured->runs;
    }
    std::optional<std::string> config_text() {
        auto text = read_file(folder / "config.json");
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    sim::Desktop desktop{{.start = Instant(std::chrono::seconds(1797000000)), .zone = "Europe/Berlin"}};
    test::TempDir dir;
    std::filesystem::path folder = dir.path();  // the data folder of `app`
    std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>(folder);
    std::shared_ptr<AppState> app_state = std::make_shared<AppState>();
    std::shared_ptr<CapturedStart> captured = std::make_shared<CapturedStart>();
    MonitorSender monitor_tx;
    DriverSetup setup;
};

std::vector<std::string> catalog_ids() {
    std::vector<std::string> ids;
    for (const auto& a : load_embedded_catalog().apps) ids.push_back(a.bundle_id);
    return ids;
}

TEST_F(DriverSetupTest, FirstStartWritesConfigAndHandsTheDriverItsPayload) {
    link();
    auto front = desktop.launch("C:\\Program Files\\Microsoft VS Code\\Code.exe", "Visual Studio Code");
    desktop.bring_to_front(front.hwnd);

    EXPECT_EQ(start_and_wait(), "");
    EXPECT_FALSE(slot_filled());
    ASSERT_TRUE(handle_stored());
    ASSERT_EQ(body_runs_once_started(), 1);

    // config.json: the defaults with every catalog application watched, written once.
    Config expected = config_default();
    expected.watched_apps = catalog_ids();
    ASSERT_FALSE(expected.watched_apps.empty());
    EXPECT_EQ(config_text(), serialize_config(expected));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "events.db"));

    std::lock_guard lock(captured->mutex);
    DriverInputs& start = *captured->start;
    EXPECT_EQ(start.config, expected);
    EXPECT_EQ(start.data_dir, dir.path());
    EXPECT_EQ(start.first_foreground, std::optional<std::string>("code.exe"));
    EXPECT_EQ(start.app_state, app_state);
    EXPECT_EQ(start.app, app);

    // The monitor's events reach the driver's receiver; the handle's request channel ends
    // at the driver.
    ASSERT_TRUE(monitor_tx.send(MonitorEvent::ScreenLocked{}));
    auto event = start.monitor_rx.try_recv();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->is<MonitorEvent::ScreenLocked>());

    auto stored = handle_copy();
    ASSERT_TRUE(stored);
    const DriverHandle& handle = *stored;
    EXPECT_EQ(handle.published, start.shared_status);
    EXPECT_EQ(handle.data_dir, dir.path());
    ASSERT_TRUE(handle.usage_reader);
    EXPECT_TRUE(handle.commands.connected());
    { auto drop = std::move(start.request_rx); }
    EXPECT_FALSE(handle.commands.connected());

    // The status the pages see before the driver's first publication.
    const StatusSnapshot snapshot = handle.published->snapshot();
    EXPECT_EQ(snapshot.state, "idle");
    EXPECT_EQ(snapshot.overrides_remaining, 2);
    EXPECT_EQ(snapshot.pauses_remaining, 4);
    EXPECT_EQ(handle.published->settings_view(), build_settings_view(expected));
    EXPECT_EQ(handle.published->sync_status(), SettingsSyncStatus{});
}

// Killed writes leave temporary files behind, and a folder made before may be open to
// every local user; a start cleans up the first and narrows the second.
TEST_F(DriverSetupTest, StartMakesTheDataFolderPrivateAndRemovesStaleTemporaryFiles) {
    link();
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const auto stale = folder / ("config.json.tmp." + std::to_string(ended) + ".4");
    const auto own = folder / ("config.json.tmp." + std::to_string(::getpid()) + ".4");
    ASSERT_TRUE(write_file_atomic(stale, "{\"half"));
    ASSERT_TRUE(write_file_atomic(own, "{\"being written"));
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    EXPECT_EQ(start_and_wait(), "");
    ASSERT_TRUE(handle_stored());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(own));
    for (const char* name : {"config.json", "events.db", "credentials.json"}) {
        ASSERT_EQ(::stat((folder / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(DriverSetupTest, StoredConfigIsKeptAndWatchedAppsFollowTheCatalog) {
    link();
    Config stored = config_default();
    stored.grace_seconds = 120;
    stored.pauses_used_this_month = 3;
    stored.paused_today = true;
    stored.watched_apps = {"notepad.exe"};
    ASSERT_TRUE(save_config(stored, dir.path()));

    EXPECT_EQ(start_and_wait(), "");
    Config expected = stored;
    expected.watched_apps = catalog_ids();
    EXPECT_EQ(config_text(), serialize_config(expected));

    auto stored_handle = handle_copy();
    ASSERT_TRUE(stored_handle);
    const auto snapshot = stored_handle->published->snapshot();
    EXPECT_EQ(snapshot.pauses_remaining, 1);
    EXPECT_TRUE(snapshot.paused_today);
}

TEST_F(DriverSetupTest, UnchangedWatchedAppsWriteNothing) {
    link();
    Config stored = config_default();
    stored.watched_apps = catalog_ids();
    // Written in a form save_config would not produce, so a rewrite would show.
    const std::string text = " " + serialize_config(stored) + "\n";
    ASSERT_TRUE(write_file_atomic(dir.path() / "config.json", text));
    EXPECT_EQ(start_and_wait(), "");
    EXPECT_EQ(config_text(), text);
    EXPECT_EQ(body_runs_once_started(), 1);
}

TEST_F(DriverSetupTest, NotLinkedStartsNothingAndSaysNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no credentials", [] {}},
        {"device part only",
         [&] {
             ASSERT_TRUE(save_all_creds(folder / CREDENTIALS_FILE,
                                        {std::nullopt, StoredCredentials{"d", "t", "http://127.0.0.1:1"}}));
         }},
        {"session part only", [&] { link("https://api.duskwatch.example", false); }},
        {"unreadable file", [&] { ASSERT_TRUE(write_file_atomic(folder / CREDENTIALS_FILE, "{garbage")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(start_and_wait(), "");
        EXPECT_TRUE(slot_filled());
        EXPECT_FALSE(handle_stored());
        EXPECT_EQ(body_runs(), 0);
        EXPECT_FALSE(config_text());
    }
}

TEST_F(DriverSetupTest, SecondStartWhileADriverRunsStartsNothing) {
    link();
    EXPECT_EQ(start_and_wait(), "");
    EXPECT_EQ(start_and_wait(), "");
    EXPECT_EQ(body_runs_once_started(), 1);
}

TEST_F(DriverSetupTest, FailedSetUpLosesTheReceiverUntilRestart) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message_start;
    };
    const Case cases[] = {
        {"config.json not JSON",
         [&] { ASSERT_TRUE(write_file_atomic(folder / "config.json", "{\"grace_seconds\": ")); },
         "Failed to initialize driver: "},
        {"config.json missing keys", [&] { ASSERT_TRUE(write_file_atomic(folder / "config.json", "{}")); },
         "Failed to initialize driver: missing field `windows_by_weekday`"},
        {"config.json unreadable", [&] { std::filesystem::create_directory(folder / "config.json"); },
         "Failed to initialize driver: "},
        {"events.db does not open", [&] { std::filesystem::create_directory(folder / "events.db"); },
         "Failed to initialize driver: Database error: "},
        // Another user could have put their credentials and settings there.
        {"a folder others can write",
         [&] { std::filesystem::permissions(folder, std::filesystem::perms(0777)); },
         "Failed to initialize driver: the data folder "},
        {"config.json others can write",
         [&] {
             ASSERT_TRUE(write_file_atomic(folder / "config.json", "{}"));
             std::filesystem::permissions(folder / "config.json", std::filesystem::perms(0666));
         },
         "Failed to initialize driver: config.json in the data folder can be changed by other users (mode 0666)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir fresh;
        folder = fresh.path();
        app = std::make_shared<test::RecordingAppHandle>(folder);
        setup.app = app;
        test::put_receiver(*app_state, make_monitor_channel().second);
        link();
        c.prepare();

        const std::string err = start_and_wait();
        EXPECT_EQ(err.rfind(c.message_start, 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_FALSE(handle_stored());
        EXPECT_FALSE(slot_filled());
        EXPECT_EQ(body_runs(), 0);
        // The failure is kept and told to the pages in the same words.
        const std::string line = err.substr(0, err.size() - 1);
        EXPECT_EQ(start_failure(), line);
        const auto told = app->calls_of("emit");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, "driver-start-failed");
        EXPECT_EQ(told[0].second, json::dump_compact(json::Ordered(line)));

        // A later approved pairing finds the slot empty: still no driver.
        EXPECT_EQ(start_and_wait(), "");
        EXPECT_FALSE(handle_stored());
    }
}

// An events.db whose header and schema read but whose other pages are damaged: it opens,
// and then every write fails "malformed".
std::string damage_event_log(const std::filesystem::path& db) {
    {
        auto log = open_event_log(db, {});
        EXPECT_TRUE(log);
        for (int i = 0; log && i < 300; ++i)
            EXPECT_TRUE(append_event(*log, "grace_started", Instant{}, "UTC", {{"app", std::string(200, 'x')}}));
    }
    std::string bytes = read_file(db).value_or(std::string());
    EXPECT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5a ^ (i & 0x3f));
    EXPECT_TRUE(write_file_atomic(db, bytes));
    auto log = open_event_log(db, {});
    EXPECT_TRUE(log);
    if (log) {
        EXPECT_FALSE(append_event(*log, "window_started", Instant{}, "UTC", json::Sorted::object()));
    }
    return read_file(db).value_or(std::string());
}

TEST_F(DriverSetupTest, ADamagedEventLogIsKeptAsideAndTheDriverStartsOnANewOne) {
    link();
    const auto db = folder / "events.db";
    const std::string damaged = damage_event_log(db);
    // One kept earlier keeps its name.
    ASSERT_TRUE(write_file_atomic(folder / "events.db.unreadable-1", "older"));

    const std::string err = start_and_wait();
    EXPECT_EQ(err.rfind("event log: events.db could not be read (", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with("); kept as events.db.unreadable-2, a new log is started\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ASSERT_TRUE(handle_stored());
    EXPECT_EQ(start_failure(), std::nullopt);
    EXPECT_EQ(body_runs_once_started(), 1);

    EXPECT_EQ(read_file(folder / "events.db.unreadable-1").value_or(std::string()), "older");
    EXPECT_EQ(read_file(folder / "events.db.unreadable-2").value_or(std::string()), damaged);
    EXPECT_FALSE(std::filesystem::exists(folder / "events.db-wal"));
    // The new log records.
    auto log = open_event_log(db, {});
    ASSERT_TRUE(log);
    EXPECT_TRUE(append_event(*log, "window_started", Instant{}, "UTC", json::Sorted::object()));
    auto damage = find_event_log_damage(*log);
    ASSERT_TRUE(damage);
    EXPECT_EQ(*damage, std::nullopt);

    // The pages learn it from the status, from the first one on.
    const auto snapshot = handle_copy()->published->snapshot();
    EXPECT_EQ(snapshot.history_set_aside, "events.db.unreadable-2");
    EXPECT_TRUE(serialize_status_snapshot(snapshot).ends_with(R"("paused_today":false,"history_set_aside":"events.db.unreadable-2"})"));
}

TEST_F(DriverSetupTest, ALockedEventLogIsTriedAgainUntilTheDriverStarts) {
    link();
    // Another process's connection holds the database's write lock.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "events.db").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(raw, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    setup.busy_retry_wait = 20ms;

    // The first try ends the attempt for the caller, with the failure kept.
    const std::string err = start_and_wait();
    EXPECT_EQ(err, "Failed to initialize driver: Database error: database is locked\n");
    EXPECT_EQ(start_failure(), "Failed to initialize driver: Database error: database is locked");
    EXPECT_FALSE(handle_stored());
    EXPECT_FALSE(slot_filled());

    // Once the lock goes, a later try starts the driver and the failure is forgotten.
    testing::internal::CaptureStderr();
    ASSERT_EQ(sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    other.reset();
    EXPECT_EQ(body_runs_once_started(), 1);
    const std::string later = testing::internal::GetCapturedStderr();
    std::istringstream lines(later);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line, "Failed to initialize driver: Database error: database is locked");
    EXPECT_TRUE(handle_stored());
    EXPECT_EQ(start_failure(), std::nullopt);
}

TEST_F(DriverSetupTest, NoDataFolder) {
    setup.app = std::make_shared<NoDataDir>();
    EXPECT_EQ(start_and_wait(), "start_driver_if_linked: failed to get app data dir: no home folder\n");
    EXPECT_TRUE(slot_filled());
    EXPECT_EQ(body_runs(), 0);
}

TEST_F(DriverSetupTest, ThreadThatCannotStartGivesTheReceiverBack) {
    link();
    // The set-up thread.
    desktop.fail(sim::Api::CreateThread, {.error = ERROR_NOT_ENOUGH_MEMORY, .times = 1});
    std::string err = start_and_wait();
    EXPECT_EQ(err.rfind("start_driver_if_linked: failed to start the driver set-up thread: ", 0), 0u) << err;
    EXPECT_TRUE(slot_filled());
    EXPECT_FALSE(handle_stored());

    // The driver thread, with init_driver run here as the set-up thread would.
    std::promise<void> done;
    auto finished = done.get_future();
    testing::internal::CaptureStderr();
    DriverSetup one_shot = setup;
    std::optional<MonitorReceiver> rx = test::take_receiver(*app_state);
    desktop.fail(sim::Api::CreateThread, {.error = ERROR_NOT_ENOUGH_MEMORY, .times = 1});
    init_driver(one_shot, std::move(*rx), std::nullopt, [&] { done.set_value(); });
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to initialize driver: ", 0), 0u) << err;
    EXPECT_TRUE(slot_filled());
    EXPECT_FALSE(handle_stored());
    EXPECT_EQ(body_runs(), 0);

    // Once threads can be made again, the next attempt starts the driver.
    EXPECT_EQ(start_and_wait(), "");
    EXPECT_EQ(body_runs_once_started(), 1);
}

TEST_F(DriverSetupTest, LocalServerAddressesInThisBuild) {
    link("http://127.0.0.1:8787");
    Config stored = config_default();
    stored.server_url = "http://localhost:8787";
    ASSERT_TRUE(save_config(stored, dir.path()));

    const std::string err = start_and_wait();
    ASSERT_TRUE(handle_stored());
    const auto creds = load_all_creds(dir.path() / CREDENTIALS_FILE);
    auto config = parse_config(*config_text());
    ASSERT_TRUE(config);
    if constexpr (kReleaseBuild) {
        EXPECT_EQ(err, "release build: stored credentials point at a dev server_url -- clearing credentials\n");
        EXPECT_FALSE(creds);
        EXPECT_EQ(config->server_url, DEFAULT_SERVER_URL);
    } else {
        // Development builds run against a local server.
        EXPECT_EQ(err, "");
        EXPECT_TRUE(creds);
        EXPECT_EQ(config->server_url, "http://localhost:8787");
    }
}

TEST(ReleaseResets, ServerUrlOnThisMachineGoesBackToTheDefault) {
    struct Case {
        const char* url;
        bool reset;
    };
    const Case cases[] = {
        {"http://localhost:8787", true},      {"http://dev.localhost", true},
        {"http://127.0.0.1:8787", true},      {"http://[::1]:8080", true},
        {"http://0.0.0.0", true},             {"https://api.duskwatch.example", false},
        {"https://localhost.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        test::TempDir dir;
        Config config = config_default();
        config.server_url = c.url;
        reset_local_server_url(config, dir.path());
        EXPECT_EQ(config.server_url, c.reset ? std::string(DEFAULT_SERVER_URL) : std::string(c.url));
        EXPECT_EQ(std::filesystem::exists(dir.path() / "config.json"), c.reset);
    }
}

TEST(ReleaseResets, CredentialsOnThisMachineAreCleared) {
    struct Case {
        const char* device_url;
        const char* session_url;
        bool cleared;
    };
    const Case cases[] = {
        {"https://api.duskwatch.example", "https://api.duskwatch.example", false},
        {"http://127.0.0.1:8787", "https://api.duskwatch.example", true},
        {"https://api.duskwatch.example", "http://localhost:8787", true},
        {nullptr, "http://localhost:8787", true},
        {"http://localhost:8787", nullptr, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        StoredAllCreds all;
        if (c.session_url) all.session = SessionCreds{"jwt", "r", c.session_url, {}, false, 0, {}};
        if (c.device_url) all.device = StoredCredentials{"d", "t", c.device_url};
        ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, all));
        testing::internal::CaptureStderr();
        clear_local_credentials(dir.path());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::filesystem::exists(dir.path() / CREDENTIALS_FILE), !c.cleared);
        EXPECT_EQ(err.empty(), !c.cleared) << err;
    }
}

}  // namespace

namespace {

// A driver that unlinks at once (its first server call is refused) must find its handle
// already stored, or the handle stored after it would outlive the unlink.
TEST_F(DriverSetupTest, TheHandleIsInPlaceBeforeTheDriverRuns) {
    link();
    auto saw_handle = std::make_shared<std::promise<bool>>();
    auto seen = saw_handle->get_future();
    setup.body = [state = app_state, saw_handle](DriverInputs) {
        (void)state->driver.with([&](std::optional<DriverHandle>& h) {
            saw_handle->set_value(h.has_value());
            h.reset();  // as the unlink sequence does
        });
    };
    EXPECT_EQ(start_and_wait(), "");
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(seen.get());
    EXPECT_FALSE(handle_stored());
}

}  // namespace
