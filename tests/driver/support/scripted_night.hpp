// Scripted nights: the agent as a process over the simulated desktop in virtual time. The
// real monitor thread reports what the desktop does (applications brought to the front,
// lock, sleep), the driver runs its passes as the clock is moved on, and an agent can be
// killed and started again over the same data folder, with or without a reboot between.
#pragma once

#include <gtest/gtest.h>

#include <date/tz.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/files.hpp"
#include "core/streaks.hpp"
#include "desktop/driver/night.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"
#include "windows/monitor.hpp"
#include "windows/time_zone.hpp"

namespace dw::test {

// Applications of the catalog and one outside it, as the desktop launches them.
struct DesktopApp {
    const char* path;
    const char* description;
};
inline constexpr DesktopApp vscode{R"(C:\Users\ada\AppData\Local\Programs\Microsoft VS Code\Code.exe)",
                                   "Visual Studio Code"};
inline constexpr DesktopApp terminal{R"(C:\Program Files\WindowsApps\WindowsTerminal.exe)", "Windows Terminal"};
inline constexpr DesktopApp browser{R"(C:\Program Files\Mozilla Firefox\firefox.exe)", "Firefox"};

// Passes as far apart as a running agent may be without the next clock block taking the
// stretch for a monitoring gap: for long quiet stretches of a night.
inline constexpr Nanos kSparse = std::chrono::seconds{110};

class ScriptedNight : public DriverFixture {
protected:
    explicit ScriptedNight(Instant start = at("2026-12-14T19:00:00Z"), std::string zone = "Europe/Berlin")
        : DriverFixture(start, std::move(zone)) {}

    ~ScriptedNight() override {
        driver.reset();
        monitor.stop();
    }

    // The agent starts: the monitor thread, then the driver over the data folder with the
    // settings config.json holds (the given ones when there is none).
    void start(Config config = watching_config()) {
        if (auto text = read_file(dir.path() / CONFIG_FILE_NAME))
            if (auto stored = parse_config(*text)) config = std::move(*stored);
        auto payload = start_payload(std::move(config));
        monitor.stop();
        auto spawned = spawn_monitor_thread(monitor, std::move(monitor_tx));
        ASSERT_TRUE(spawned) << spawned.error();
        driver = std::make_unique<Driver>(std::move(payload));
        auto started = driver->start_up();
        ASSERT_TRUE(started) << started.error();
    }

    // The agent process ends without a word (killed, crashed, power cut).
    void kill() {
        driver.reset();
        monitor.stop();
    }

    // A data folder as a first run finds it, for the next case of a table.
    void reset_folder() {
        kill();
        reader_.reset();
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry.path());
        app->clear();
    }

    // Power off for `downtime`, boot, log on and start the agent again.
    void reboot(Nanos downtime) {
        kill();
        desktop.reboot(downtime);
        start();
    }

    DriverState& state() { return driver->state(); }
    Instant now() const { return desktop.clocks().utc; }

    // One pass at the current time.
    PassOutcome pass() { return driver->run_pass(); }
    // The clock moves on by `d`, then a pass.
    PassOutcome step(Nanos d = std::chrono::milliseconds{50}) {
        desktop.advance(d);
        return pass();
    }
    // Passes every `every` until the clock reads `t` (the last one exactly at `t`). The
    // driver runs throughout, so `every` stays well below the 121 s of a monitoring gap.
    void run_until(Instant t, Nanos every = std::chrono::seconds{1}) {
        while (now() < t) {
            const Nanos left = t - now();
            step(left < every ? left : every);
        }
    }
    void run_for(Nanos d, Nanos every = std::chrono::seconds{1}) { run_until(now() + d, every); }

    // An instant given as local wall-clock time in the desktop's zone ("2026-12-14 23:10").
    Instant local(std::string_view text) const {
        std::istringstream in{std::string(text)};
        date::local_seconds t;
        in >> date::parse("%Y-%m-%d %H:%M", t);
        EXPECT_FALSE(in.fail()) << text;
        return Instant(date::locate_zone(desktop.state().zone)->to_sys(t, date::choose::earliest));
    }

    // The first instant of the local month after the one `t` lies in, in the desktop's zone.
    Instant month_turn_after(Instant t) const {
        const auto* zone = date::locate_zone(desktop.state().zone);
        const auto local = zone->to_local(std::chrono::floor<std::chrono::seconds>(t));
        const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
        const date::local_days first{(ymd.year() / ymd.month() + date::months{1}) / date::day{1}};
        return Instant(zone->to_sys(date::local_seconds{first}, date::choose::earliest));
    }

    // The desktop side: each call returns once the monitor has reported it.
    void bring_to_front(const DesktopApp& app) {
        desktop.bring_to_front(desktop.launch(app.path, app.description).hwnd);
        ASSERT_TRUE(desktop.flush());
    }
    // Asleep for `d`: the suspend is taken by a pass before the system stops, the resume
    // by the first pass after it wakes.
    void sleep(Nanos d) {
        desktop.suspend();
        step();
        desktop.advance_asleep(d);
        desktop.resume();
        pass();
    }
    // The same, waking at `t`.
    void sleep_until(Instant t) {
        desktop.suspend();
        step();
        desktop.advance_asleep(t - now());
        desktop.resume();
        pass();
    }

    // What the agent left behind.
    std::vector<StoredEvent> rows() { return stored_events(reader()); }
    std::vector<std::string> types() {
        std::vector<std::string> out;
        for (const auto& r : rows()) out.push_back(r.type);
        return out;
    }
    std::vector<StoredEvent> rows_of(std::string_view type) {
        std::vector<StoredEvent> out;
        for (auto& r : rows())
            if (r.type == type) out.push_back(std::move(r));
        return out;
    }
    std::optional<std::string> file(std::string_view name) const {
        auto text = read_file(dir.path() / name);
        if (!text) return std::nullopt;
        return std::move(*text);
    }
    void write(std::string_view name, std::string_view text) const {
        ASSERT_TRUE(write_file_atomic(dir.path() / name, text));
    }
    // Rows written straight into events.db, as a previous run would have left them.
    void append(std::string_view type, Instant at, std::string_view payload_json, std::string_view zone = "Europe/Berlin") {
        ASSERT_TRUE(append_event(reader(), type, at, zone, json::Sorted::parse(payload_json)));
    }

    // The current streak of nights as the reports count it from the log, for 21:00-06:00.
    std::uint32_t current_streak(const char* zone = "Europe/Berlin") {
        NightDating dating;
        dating.window = DailyWindow{{21, 0}, {6, 0}};
        dating.zone = date::locate_zone(zone);
        dating.night_of = &night_date;
        dating.planned_end = &planned_end;
        dating.find_zone = &find_time_zone;
        auto streaks = night_streaks(reader(), dating, now());
        EXPECT_TRUE(streaks);
        return streaks ? streaks->current : 0;
    }

    // A connection of the test's own, as the reports use one.
    EventLog& reader() {
        if (!reader_) {
            auto log = open_event_log(dir.path() / "events.db", {});
            EXPECT_TRUE(log);
            reader_.emplace(std::move(*log));
        }
        return *reader_;
    }
    std::unique_ptr<Driver> driver;
    MonitorHandle monitor;

private:
    std::optional<EventLog> reader_;
};

}  // namespace dw::test
