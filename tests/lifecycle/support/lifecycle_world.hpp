// Runs a lifecycle plan over the real agent (monitor thread, driver, simulated desktop in
// virtual time) and checks the night's rules after every step. Quiet stretches are crossed
// in long passes, with a pass at every instant where something is due (an input, a window
// boundary, the end of a countdown or an override), so a run of three nights takes a few
// thousand passes instead of the half million a real agent runs.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/catalog.hpp"
#include "core/config.hpp"
#include "core/streaks.hpp"
#include "core/uuid.hpp"
#include "desktop/driver/driver_command.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/server/account_settings.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/shell/reports_data.hpp"
#include "testpeer/peer.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/driver/support/scripted_night.hpp"
#include "tests/lifecycle/support/lifecycle_plan.hpp"
#include "tests/lifecycle/support/lifecycle_rules.hpp"
#include "windows/foreground.hpp"

namespace dw::lifecycle {

inline constexpr test::DesktopApp kLifecycleDesktop{R"(C:\Windows\explorer.exe)", "Windows Explorer"};
inline const test::DesktopApp& lifecycle_app(int index) {
    static const test::DesktopApp* apps[] = {&test::vscode, &test::terminal, &test::browser, &kLifecycleDesktop};
    return *apps[index & 3];
}
inline const char* lifecycle_app_name(int index) {
    static const char* names[] = {"test::vscode", "test::terminal", "test::browser", "lifecycle::kLifecycleDesktop"};
    return names[index & 3];
}

// A month's turn this near is waited for; a farther one is reached by setting the clock.
inline constexpr Nanos kMonthTurnReach = std::chrono::hours{6};

inline Instant lifecycle_local(const std::string& text, const char* zone) {
    std::istringstream in{text};
    date::local_seconds t;
    in >> date::parse("%Y-%m-%d %H:%M", t);
    return Instant(date::locate_zone(zone)->to_sys(t, date::choose::earliest));
}

class LifecycleWorld final : public test::ScriptedNight {
public:
    explicit LifecycleWorld(const Plan& plan)
        : test::ScriptedNight(lifecycle_local(plan.start_local, kZones[plan.zone]), kZones[plan.zone]),
          plan_(plan),
          rules_(plan.strict_mode ? 0 : plan.grace_seconds) {
        rules_.trace = std::getenv("DW_LIFECYCLE_TRACE") != nullptr;
        rules_.settings_in_force(plan.grace_seconds, plan.strict_mode);
        rules_.system_zone(kZones[plan.zone]);
        keep_going_ = std::getenv("DW_LIFECYCLE_KEEP_GOING") != nullptr;
    }
    // The agent goes before the peer it talks to.
    ~LifecycleWorld() override { kill(); }

    // Runs the steps (all of them, or those marked in `keep`) and gives the findings.
    std::vector<Finding> run(const std::vector<Step>& steps) {
        ::testing::TestPartResultArray failures;
        {
            // Assertions of the scripted-night support become findings, not test failures.
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
            run_steps(steps);
        }
        for (int i = 0; i < failures.size(); ++i)
            rules_.add("the scripted night failed", failures.GetTestPartResult(i).summary());
        return rules_.findings();
    }

    // Where the run stopped on a broken rule: in the wait before step `index`, or after it.
    struct Stop {
        std::size_t index = 0;
        bool in_wait = false;
        Nanos waited{};
    };
    std::optional<Stop> stopped() const { return stop_; }

    // The count of passes run, for the cost figures.
    std::size_t passes() const { return passes_; }

private:
    void TestBody() override {}

    const Config& plan_config() {
        if (!config_) {
            config_ = test::watching_config();
            config_->grace_seconds = plan_.grace_seconds;
            config_->strict_mode = plan_.strict_mode;
        }
        return *config_;
    }
    bool watched(const std::string& id) const {
        return std::find(watched_.begin(), watched_.end(), id) != watched_.end();
    }
    std::string front_id() {
        HWND front = GetForegroundWindow();
        if (!front) return {};
        auto app = foreground_process_info(front);
        return app ? app->app_id : std::string();
    }

    void run_steps(const std::vector<Step>& steps) {
        if (plan_.linked && !link_account()) return;
        watched_ = plan_config().watched_apps;
        desktop.set_wall(now());
        bring_to_front(kLifecycleDesktop);
        rules_.front(front_id(), false);
        launch(false);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            step_index_ = i;
            if (!advance(steps[i].wait) && !keep_going_) {
                stop_ = Stop{i, true, waited_};
                return;
            }
            if (rules_.trace)
                std::fprintf(stderr, "step %zu kind %d arg %d span %lld at %s\n", i, int(steps[i].kind), steps[i].arg,
                             static_cast<long long>(steps[i].span.count() / 1000000), format_rfc3339_z(now()).c_str());
            apply(steps[i]);
            if (::testing::Test::HasFatalFailure()) return;
            settle();
            observe();
            if (!rules_.findings().empty() && !keep_going_) {
                stop_ = Stop{i, false, {}};
                return;
            }
        }
        finish();
    }

    // The agent starts as the shell starts it, with the application in front.
    void launch(bool rebooted) {
        first_foreground.reset();
        const std::string id = front_id();
        if (!id.empty()) first_foreground = id;
        start(plan_config());
        // The uploads' retries within one call take no virtual time: the model's clock
        // moves only with the lifecycle's own steps.
        if (peer_ && driver) {
            DriverState* st = &state();
            st->upload_backoff = BackoffEnv{[](std::chrono::milliseconds) {}, [st] { return st->clock.now_utc(); }};
        }
        rules_.agent_started(now(), rebooted);
    }
    void stop_agent(bool quit) {
        if (quit && driver) {
            auto [tx, rx] = make_reply_channel<MonitorReceiver>();
            (void)request_tx.send(DriverCommand::Stop{std::move(tx)});
            for (int i = 0; i < 3 && pass() != PassOutcome::Stop; ++i) desktop.advance(std::chrono::milliseconds{50});
            ++passes_;
        }
        rules_.agent_stopped(now());
        kill();
    }

    // One pass after `d` of real time.
    void tick(Nanos d) {
        desktop.advance(d);
        rules_.elapse(d);
        if (driver) {
            pass();
            ++passes_;
        }
    }
    // A few passes right after an input, so that each monitor message is fed (one a pass).
    void settle() {
        for (int i = 0; i < 4; ++i) tick(std::chrono::milliseconds{50});
    }

    bool inside_window_here() {
        const auto* zone = date::locate_zone(desktop.state().zone);
        const auto local = zone->to_local(std::chrono::time_point_cast<std::chrono::seconds>(now()));
        const auto tod = local - std::chrono::floor<date::days>(local);
        return tod >= std::chrono::hours{21} || tod < std::chrono::hours{6};
    }

    // The next local 21:00 or 06:00, or a window's planned end, after now.
    std::optional<Nanos> to_next_boundary() {
        const Instant wall = now();
        std::optional<Nanos> best;
        auto take = [&](Instant at) {
            if (at > wall && (!best || at - wall < *best)) best = at - wall;
        };
        if (driver && state().open_window) take(state().open_window->planned_end);
        const auto* zone = date::locate_zone(desktop.state().zone);
        const auto local = zone->to_local(std::chrono::time_point_cast<std::chrono::seconds>(wall));
        const auto day = std::chrono::floor<date::days>(local);
        for (int d = 0; d < 2; ++d)
            for (auto hm : {std::chrono::hours{21}, std::chrono::hours{6}}) {
                const date::local_seconds lt{day + date::days{d} + hm};
                take(Instant(zone->to_sys(lt, date::choose::earliest)));
            }
        return best;
    }

    // False when a rule broke on the way (`waited_` then says when).
    bool advance(Nanos wait) {
        using namespace std::chrono_literals;
        Nanos left = wait;
        waited_ = {};
        while (left > Nanos::zero()) {
            // Outside any window nothing needs the heartbeat's pace: no gap is recorded
            // and the next window opens at its boundary, where a pass runs.
            const bool quiet = driver && !state().open_window && !inside_window_here();
            Nanos d = std::min<Nanos>(left, quiet ? std::chrono::minutes{30} : test::kSparse);
            bool due_now = false;
            if (auto due = rules_.next_due(); due && *due - rules_.real() < d) {
                d = *due - rules_.real() + 1ms;
                due_now = true;
            }
            if (driver)
                if (auto b = to_next_boundary(); b && *b + 1ms < d) {
                    d = *b + 1ms;
                    due_now = true;
                }
            if (d <= Nanos::zero()) d = 1ms;
            // At an instant something is due the loop's own pace follows for 100 ms, so a
            // clock block (at most one per 100 ms) runs right after it.
            for (int i = 0; i < (due_now ? 3 : 1) && left > Nanos::zero(); ++i) {
                if (i > 0) d = std::min<Nanos>(left, 50ms);
                tick(d);
                left -= d;
                waited_ += d;
                observe(false);
                if (cut_down_) cut_next_upload();
                if (!rules_.findings().empty() && !keep_going_) return false;
            }
        }
        return true;
    }

    void apply(const Step& s) {
        using namespace std::chrono_literals;
        switch (s.kind) {
        case StepKind::Front: {
            if (desktop.state().locked || desktop.state().suspended) break;
            bring_to_front(lifecycle_app(s.arg));
            const std::string id = front_id();
            rules_.front(id, watched(id));
            break;
        }
        case StepKind::Lock:
            if (desktop.state().locked) break;
            desktop.lock();
            (void)desktop.flush();
            rules_.lock();
            break;
        case StepKind::Unlock:
            if (!desktop.state().locked) break;
            desktop.unlock();
            (void)desktop.flush();
            rules_.unlock();
            break;
        case StepKind::Sleep: {
            if (s.arg && !desktop.state().locked) {
                desktop.lock();
                (void)desktop.flush();
                rules_.lock();
                tick(50ms);
            }
            desktop.suspend();
            (void)desktop.flush();
            tick(50ms);
            tick(50ms);
            rules_.suspend();
            desktop.advance_asleep(s.span);
            rules_.elapse(s.span);
            desktop.resume();
            (void)desktop.flush();
            rules_.resume();
            if (driver) {
                pass();
                ++passes_;
            }
            break;
        }
        case StepKind::Idle:
            desktop.set_idle(s.span);
            (void)advance(s.span);
            desktop.input();
            break;
        case StepKind::Quit:
        case StepKind::Kill:
            stop_agent(s.kind == StepKind::Quit);
            desktop.advance(s.span);
            rules_.elapse(s.span);
            launch(false);
            break;
        case StepKind::PowerCut:
            stop_agent(false);
            desktop.reboot(s.span);
            rules_.elapse(s.span);
            launch(true);
            break;
        case StepKind::UpdateRestart:
            stop_agent(true);
            launch(false);
            break;
        case StepKind::ClockSet:
            desktop.jump_wall(s.span);
            rules_.wall_moved(s.span);
            break;
        case StepKind::Zone:
            desktop.set_zone(kZones[s.arg]);
            rules_.zone_moved();
            rules_.system_zone(kZones[s.arg]);
            break;
        case StepKind::Override:
            rules_.override_asked();
            (void)request_tx.send(DriverCommand::RequestOverride{});
            break;
        case StepKind::Pause: {
            auto [tx, rx] = make_reply_channel<PauseTodayReply>();
            (void)request_tx.send(DriverCommand::RequestPauseToday{std::move(tx)});
            tick(50ms);
            auto reply = rx.recv_for(std::chrono::milliseconds{0});
            rules_.pause_answered(reply && reply->applied);
            if (reply) rules_.pause_reply(reply->pauses_remaining, now());
            break;
        }
        case StepKind::Settings: {
            // As the settings page sends it: the window in force, a grace and the mode.
            const bool strict = (s.arg & 1) != 0;
            const std::uint32_t grace = settings_grace(plan_, s.arg);
            auto [tx, rx] = make_reply_channel<RequestOutcome>();
            (void)request_tx.send(DriverCommand::SetConfig{"21:00", "06:00", grace, strict ? "Hardcore" : "Public", std::move(tx)});
            tick(50ms);
            auto reply = rx.recv_for(std::chrono::milliseconds{0});
            // The rows of that pass first: a window's start or end, a zone the driver took up.
            observe(false);
            std::optional<std::string> refusal;
            if (reply && !*reply) refusal = reply->error();
            rules_.settings_answered(grace, strict, refusal, reply.has_value(), now());
            break;
        }
        case StepKind::MonthTurn: {
            // Near enough, the turn is waited for; else the wall clock is set to it.
            const Instant target = month_turn_after(now() + s.span) - s.span;
            if (target - now() <= kMonthTurnReach) {
                (void)advance(target - now());
            } else {
                desktop.jump_wall(target - now());
                rules_.wall_moved(target - now());
            }
            break;
        }
        case StepKind::End:
            break;
        case StepKind::RemoteSettings:
            if (peer_) remote_settings(kRemoteChanges[s.arg % kRemoteChangeCount]);
            break;
        case StepKind::RemotePause:
            if (peer_) remote_pause();
            break;
        case StepKind::UploadCut:
            if (peer_) upload_cut(s.span);
            break;
        }
    }

    // ---- the account on the test peer (linked plans) -----------------------------
    // The peer runs on the desktop's virtual clock; the agent's credentials hold the
    // account's session and device as a pairing leaves them, and another computer of
    // the account has a session and device of its own.
    bool link_account() {
        testpeer::PeerOptions options;
        options.clock = [this] { return desktop.clocks().utc; };
        auto started = testpeer::Peer::start(std::move(options));
        if (!started) {
            rules_.add("the test peer does not start", started.error());
            return false;
        }
        peer_ = std::move(*started);
        auto account = peer_->create_linked_account();
        auto session = account ? peer_->store().issue_session(account->account_id)
                               : Expected<testpeer::SessionTokens, std::string>(unexpected(account.error()));
        auto device = account ? peer_->store().issue_device(account->account_id, {"other", "windows", "0.1.7"})
                              : Expected<testpeer::DeviceTokens, std::string>(unexpected(account.error()));
        if (!session || !device) {
            rules_.add("the test peer does not start", session ? device.error() : session.error());
            return false;
        }
        account_ = *account;
        other_session_ = *session;
        other_device_ = *device;
        const std::string base = peer_->base_url();
        StoredAllCreds creds;
        creds.device = StoredCredentials{account_.device.device_id, account_.device.device_token, base};
        creds.session = SessionCreds{account_.session.session_jwt, account_.session.refresh_token, base, std::nullopt,
                                     false, 0, std::nullopt};
        if (!save_all_creds(dir.path() / CREDENTIALS_FILE, creds)) {
            rules_.add("the test peer does not start", "credentials.json cannot be written");
            return false;
        }
        other_client_.emplace(api_client());
        rules_.linked();
        return true;
    }
    std::string events_path() const { return "/v1/devices/" + account_.device.device_id + "/events"; }

    // The other computer reads the account's settings and pushes its change on top of
    // the version it read.
    void remote_settings(const RemoteChange& change) {
        const std::string base = peer_->base_url();
        const std::string zone = desktop.state().zone;
        auto st = fetch_account_settings(*other_client_, base, other_session_.session_jwt, zone);
        if (!st) return rules_.add("the other computer cannot reach the test peer", fmt_sync_error(st.error()));
        AccountSettingsPayload p = st->settings ? *st->settings : local_payload(plan_config());
        if (change.grace_seconds) p.grace_seconds = change.grace_seconds;
        if (change.strict >= 0) {
            p.strict_mode = change.strict == 1;
            p.mode = p.strict_mode ? Mode::Hardcore : Mode::Public;
        }
        auto pushed = push_account_settings(*other_client_, base, other_session_.session_jwt, st->version, p,
                                            other_device_.device_id);
        if (!pushed) return rules_.add("the other computer cannot reach the test peer", fmt_sync_error(pushed.error()));
        if (auto accepted = pushed->get_if<PushOutcome::Accepted>())
            rules_.remote_settings(accepted->state.version, p.strict_mode ? 0 : p.grace_seconds, now());
    }

    // The other computer pauses its night: the one running now, else tonight's. Its
    // pause_used goes up as its own device's event, as its upload would send it.
    void remote_pause() {
        const std::string zone = desktop.state().zone;
        auto st = fetch_account_settings(*other_client_, peer_->base_url(), other_session_.session_jwt, zone);
        if (!st) return rules_.add("the other computer cannot reach the test peer", fmt_sync_error(st.error()));
        const auto* tz = date::locate_zone(zone);
        const auto local = tz->to_local(std::chrono::time_point_cast<std::chrono::seconds>(now()));
        auto day = std::chrono::floor<date::days>(local);
        if (local - day < std::chrono::hours{6}) day -= date::days{1};
        const std::string night = date::format("%Y-%m-%d", day);
        if (st->pauses_remaining == 0) return;
        if (std::find(st->paused_nights.begin(), st->paused_nights.end(), night) != st->paused_nights.end()) return;
        auto id = uuid_v4();
        if (!id) return rules_.add("the other computer cannot reach the test peer", id.error());
        nlohmann::json row = {{"event_id", *id}, {"seq", ++other_seq_},          {"occurred_at", format_rfc3339_offset(now())},
                              {"local_tz", zone}, {"type", "pause_used"}, {"payload", {{"night", night}}}};
        HttpRequest req;
        req.method = HttpMethod::Post;
        req.url = peer_->base_url() + "/v1/devices/" + other_device_.device_id + "/events";
        req.headers = {{"Authorization", "Bearer " + other_device_.device_token}, {"Content-Type", "application/json"}};
        req.body = nlohmann::json::array({row}).dump();
        auto reply = other_client_->send(req);
        if (!reply || reply->status != 200)
            return rules_.add("the other computer cannot reach the test peer",
                              reply ? "HTTP " + std::to_string(reply->status) + " " + reply->body : fmt_sync_error(reply.error()));
        rules_.remote_pause(night, now(), zone);
    }

    // A kill in the middle of an upload: the peer keeps the batch of the next upload call
    // that sends any, but every reply of that call is lost, and the agent dies right
    // after it, its rows not marked (`cut_next_upload` kills it on the way of a later wait).
    void upload_cut(Nanos down) {
        if (cut_down_) return;  // one armed at a time
        harvest_requests();
        testpeer::Fault f;
        f.method = "POST";
        f.path = events_path();
        f.cut_after_bytes = 0;
        f.count = 5;  // the attempts of one call
        peer_->script_fault(std::move(f));
        cut_down_ = down;
    }
    // After a pass on the way of a wait: the armed upload was sent, so the agent is killed.
    void cut_next_upload() {
        if (!cut_down_ || !driver || desktop.state().suspended) return;
        const auto sent = peer_->requests_to("POST", events_path()).size();
        if (sent == 0) return;
        if (rules_.trace) std::fprintf(stderr, "  upload cut: %zu replies lost, the agent killed\n", sent);
        const Nanos down = *std::exchange(cut_down_, std::nullopt);
        harvest_requests(true);
        peer_->clear_faults();
        stop_agent(false);
        desktop.advance(down);
        rules_.elapse(down);
        launch(false);
        settle();  // the start's first passes, as after a step
        observe(false);
    }

    // What the agent sent to the events endpoint since the last look, each event id with
    // the count of its sends that the peer answered.
    void harvest_requests(bool cut = false) {
        if (!peer_ || (cut_down_ && !cut)) return;  // an armed cut takes what comes next
        int lost = cut ? 5 : 0;  // the armed fault's replies
        for (const auto& r : peer_->requests()) {
            if (r.method != "POST" || r.path != events_path()) continue;
            const bool answered = lost-- <= 0;
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (r.body_cut() || !body.is_array()) {
                sends_unknown_ = true;
                continue;
            }
            for (const auto& e : body)
                if (e.is_object() && e.contains("event_id") && e["event_id"].is_string())
                    answered_sends_[e["event_id"].get<std::string>()] += answered ? 1 : 0;
        }
        peer_->clear_requests();
    }

    // The rows of events.db as the upload reads them, with their `synced` mark.
    std::vector<UploadRow> upload_rows() {
        std::vector<UploadRow> out;
        auto st = reader().prepare("SELECT seq, event_id, occurred_at, local_tz, type, payload, synced FROM events ORDER BY seq");
        if (!st) return out;
        while (true) {
            auto more = st->step();
            if (!more || !*more) break;
            auto row = st->row();
            out.push_back({row.get_i64(0).value_or(-1), row.get_text(1).value_or(""), row.get_text(2).value_or(""),
                           row.get_text(3).value_or(""), row.get_text(4).value_or(""), row.get_text(5).value_or(""),
                           row.get_i64(6).value_or(0) != 0});
        }
        return out;
    }

    // The end of a linked run: the agent's uploads run out in virtual time, then the rows
    // and the peer's events are compared.
    void finish_uploads() {
        using namespace std::chrono_literals;
        auto unsynced = [&] {
            for (const auto& r : upload_rows())
                if (!r.synced) return true;
            return false;
        };
        if (cut_down_) {  // never sent: the run ends with it unused
            cut_down_.reset();
            harvest_requests(true);
            peer_->clear_faults();
        }
        for (int i = 0; i < 10 && unsynced(); ++i) (void)advance(61s);
        harvest_requests();
        auto peer_rows = testpeer::uploaded_events(peer_->store(), account_.device.device_id);
        if (!peer_rows) return rules_.add("the test peer does not answer", peer_rows.error());
        rules_.check_uploads(upload_rows(), *peer_rows, answered_sends_, sends_unknown_);
    }

    // The rows written since the last look.
    void read_new_rows() {
        auto st = reader().prepare(
            "SELECT seq, type, payload, local_tz, occurred_at FROM events WHERE seq > ?1 ORDER BY seq");
        if (!st || !st->bind(1, last_seq_)) return;
        while (true) {
            auto more = st->step();
            if (!more || !*more) break;
            auto row = st->row();
            last_seq_ = row.get_i64(0).value_or(last_seq_);
            rows_.push_back({row.get_text(1).value_or(""), row.get_text(2).value_or(""), row.get_text(3).value_or(""),
                             row.get_text(4).value_or("")});
        }
    }
    // `files`: the state files and the charges too, after a step; only the rows and the
    // status on the way between steps.
    NightRules::Seen seen(bool files) {
        NightRules::Seen s;
        read_new_rows();
        s.rows = &rows_;
        s.status = state().shared_status->snapshot();
        s.wall_now = now();
        s.paused_today_in_config = state().config.paused_today;
        s.overrides_left_in_config = state().config.overrides_remaining_this_month;
        s.grace_in_config = std::chrono::seconds{state().config.strict_mode ? 0 : state().config.grace_seconds};
        if (files) {
            for (const char* name : {"alive.json", "open_window.json", "night_state.json", "grace_state.json",
                                     "config.json", "settings_sync_state.json", "pending_settings.json"})
                s.files[name] = file(name);
        }
        return s;
    }
    void observe(bool files = true) {
        if (!driver) return;
        if (files) harvest_requests();
        auto s = seen(files);
        rules_.observe(s);
        if (files) rules_.check_allowances(state().config, now());
    }

    void finish() {
        if (!driver) return;
        if (peer_) finish_uploads();
        if (!driver) return;
        auto s = seen(true);
        const auto* zone = date::locate_zone(desktop.state().zone);
        std::vector<EventRow> events;
        if (auto all = read_night_events(reader(), Instant{}, now())) events = std::move(*all);
        const Catalog catalog = load_embedded_catalog();
        ReportInputs in;
        in.zone = zone;
        in.now = now();
        in.window = state().config.default_window;
        in.downtime_start = "21:00";
        in.downtime_end = "06:00";
        in.days = static_cast<std::uint32_t>(plan_.nights + 8);
        in.events = events;
        in.catalog = &catalog;
        const ReportsData data = build_night_rows(std::move(in));
        rules_.finish(s, [&](const std::string& night) -> std::optional<std::pair<std::string, std::uint32_t>> {
            for (const auto& row : data.nights)
                if (row.date == night) return std::pair<std::string, std::uint32_t>{std::string(night_status_text(row.status)), row.streak_at_night};
            return std::nullopt;
        });
    }

    const Plan& plan_;
    NightRules rules_;
    std::vector<std::string> watched_;
    std::optional<Config> config_;
    std::vector<test::StoredEvent> rows_;
    std::int64_t last_seq_ = 0;
    std::size_t step_index_ = 0;
    std::optional<Stop> stop_;
    bool keep_going_ = false;  // every rule a run breaks, not only the first
    Nanos waited_{};
    std::size_t passes_ = 0;

    std::unique_ptr<testpeer::Peer> peer_;
    testpeer::LinkedAccount account_;
    testpeer::SessionTokens other_session_;
    testpeer::DeviceTokens other_device_;
    std::optional<HttpClient> other_client_;
    std::int64_t other_seq_ = 0;
    std::optional<Nanos> cut_down_;  // an upload cut armed, and how long the agent is down after it
    std::map<std::string, int> answered_sends_;
    bool sends_unknown_ = false;
};

}  // namespace dw::lifecycle
