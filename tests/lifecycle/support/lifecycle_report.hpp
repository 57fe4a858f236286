// What a failing lifecycle prints: its seed, the rule broken, and its steps shrunk to the
// fewest that still break it, written as a scripted night of tests/driver/ to paste.
#pragma once

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lifecycle/support/lifecycle_plan.hpp"
#include "tests/lifecycle/support/lifecycle_world.hpp"

namespace dw::lifecycle {

inline std::vector<Finding> run_lifecycle(const Plan& plan, const std::vector<Step>& steps, std::size_t* passes = nullptr) {
    LifecycleWorld world(plan);
    auto found = world.run(steps);
    if (passes) *passes += world.passes();
    return found;
}

// The steps up to the moment the rule broke, and a little after.
inline std::vector<Step> cut_at_the_break(const Plan& plan, const std::vector<Step>& steps) {
    LifecycleWorld world(plan);
    (void)world.run(steps);
    auto stop = world.stopped();
    if (!stop) return steps;
    std::vector<Step> out(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(stop->index) + (stop->in_wait ? 0 : 1));
    out.push_back({stop->in_wait ? stop->waited + std::chrono::seconds{1} : std::chrono::seconds{1}, StepKind::End, 0, {}});
    return out;
}

// Steps removed leave the time they took to the next one, so the rest land when they did.
inline std::vector<Step> without(const std::vector<Step>& steps, std::size_t from, std::size_t count) {
    std::vector<Step> out;
    Nanos carried{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (i >= from && i < from + count && s.kind != StepKind::End) {
            carried += s.wait;
            if (s.kind == StepKind::Sleep || s.kind == StepKind::Quit || s.kind == StepKind::Kill ||
                s.kind == StepKind::PowerCut || s.kind == StepKind::Idle || s.kind == StepKind::UploadCut)
                carried += s.span;
            continue;
        }
        Step kept = s;
        kept.wait += carried;
        carried = {};
        out.push_back(kept);
    }
    return out;
}

// Removes chunks of steps, halving the chunk size, while the same rule still breaks;
// stops after `budget` runs or `time` (then the steps are shrunk only part of the way).
inline std::vector<Step> shrink(const Plan& plan, std::vector<Step> steps, const std::string& rule, int budget = 400,
                                std::chrono::seconds time = std::chrono::seconds{60}) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    auto fails = [&](const std::vector<Step>& candidate) {
        for (const auto& f : run_lifecycle(plan, candidate))
            if (f.rule == rule) return true;
        return false;
    };
    std::size_t chunk = steps.size() / 2;
    while (chunk >= 1 && budget > 0) {
        bool removed = false;
        for (std::size_t from = 0; from + 1 < steps.size() && budget > 0;) {
            if (std::chrono::steady_clock::now() > deadline) return steps;
            auto candidate = without(steps, from, chunk);
            if (candidate.size() == steps.size()) {
                from += chunk;
                continue;
            }
            --budget;
            if (fails(candidate)) {
                steps = std::move(candidate);
                removed = true;
            } else {
                from += chunk;
            }
        }
        if (!removed) chunk /= 2;
        else if (chunk > steps.size() / 2) chunk = std::max<std::size_t>(1, steps.size() / 2);
    }
    return steps;
}

inline std::string ms(Nanos d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms";
}

inline std::string describe(const Plan& plan) {
    return "seed " + std::to_string(plan.seed) + ": " + kZones[plan.zone] + " from " + plan.start_local + ", grace " +
           std::to_string(plan.grace_seconds) + " s" + (plan.strict_mode ? ", strict mode" : "") +
           (plan.linked ? ", linked on the test peer" : "");
}

// The steps as a scripted night (test::ScriptedNight of tests/driver/support).
inline std::string as_scripted_night(const Plan& plan, const std::vector<Step>& steps, const Finding& finding) {
    std::ostringstream o;
    const std::string name = "Seed" + std::to_string(plan.seed);
    const Instant start = lifecycle_local(plan.start_local, kZones[plan.zone]);
    o << "// " << describe(plan) << "\n// Breaks: " << finding.rule << "\n//   " << finding.detail << "\n"
      << "class " << name << " : public test::ScriptedNight {\n"
      << "protected:\n"
      << "    " << name << "() : test::ScriptedNight(test::at(\"" << format_rfc3339_z(start) << "\"), \""
      << kZones[plan.zone] << "\") {}\n"
      << "    static constexpr test::DesktopApp desktop_shell{R\"(C:\\Windows\\explorer.exe)\", \"Windows Explorer\"};\n"
      << "    Config config() {\n"
      << "        Config c = test::watching_config();\n"
      << "        c.grace_seconds = " << plan.grace_seconds << ";\n"
      << "        c.strict_mode = " << (plan.strict_mode ? "true" : "false") << ";\n"
      << "        return c;\n"
      << "    }\n"
      << "    // The agent starts as the shell starts it, with the application in front.\n"
      << "    void restart() {\n"
      << "        first_foreground.reset();\n"
      << "        if (HWND front = GetForegroundWindow())\n"
      << "            if (auto app = foreground_process_info(front)) first_foreground = app->app_id;\n"
      << "        start(config());\n"
      << "    }\n"
      << "    void quit() {\n"
      << "        auto [tx, rx] = make_reply_channel<MonitorReceiver>();\n"
      << "        ASSERT_TRUE(request_tx.send(DriverCommand::Stop{std::move(tx)}));\n"
      << "        step();\n"
      << "        kill();\n"
      << "    }\n"
      << "};\n\n"
      << "TEST_F(" << name << ", Shrunk) {\n"
      << "    bring_to_front(desktop_shell);\n"
      << "    restart();\n";
    auto app = [](int a) { return a == 3 ? std::string("desktop_shell") : std::string(lifecycle_app_name(a)); };
    for (const Step& s : steps) {
        if (s.wait > Nanos::zero()) o << "    run_for(" << ms(s.wait) << ");\n";
        switch (s.kind) {
        case StepKind::Front: o << "    bring_to_front(" << app(s.arg) << ");\n"; break;
        case StepKind::Lock: o << "    desktop.lock();\n    ASSERT_TRUE(desktop.flush());\n"; break;
        case StepKind::Unlock: o << "    desktop.unlock();\n    ASSERT_TRUE(desktop.flush());\n"; break;
        case StepKind::Sleep:
            if (s.arg) o << "    desktop.lock();\n    ASSERT_TRUE(desktop.flush());\n    step();\n";
            o << "    sleep(" << ms(s.span) << ");\n";
            break;
        case StepKind::Idle:
            o << "    desktop.set_idle(" << ms(s.span) << ");\n    run_for(" << ms(s.span) << ");\n    desktop.input();\n";
            break;
        case StepKind::Quit: o << "    quit();\n    desktop.advance(" << ms(s.span) << ");\n    restart();\n"; break;
        case StepKind::Kill: o << "    kill();\n    desktop.advance(" << ms(s.span) << ");\n    restart();\n"; break;
        case StepKind::PowerCut: o << "    kill();\n    desktop.reboot(" << ms(s.span) << ");\n    restart();\n"; break;
        case StepKind::UpdateRestart: o << "    quit();\n    restart();\n"; break;
        case StepKind::ClockSet: o << "    desktop.jump_wall(" << ms(s.span) << ");\n"; break;
        case StepKind::Zone: o << "    desktop.set_zone(\"" << kZones[s.arg] << "\");\n"; break;
        case StepKind::Override: o << "    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));\n"; break;
        case StepKind::Pause:
            o << "    {\n        auto [tx, rx] = make_reply_channel<PauseTodayReply>();\n"
              << "        ASSERT_TRUE(request_tx.send(DriverCommand::RequestPauseToday{std::move(tx)}));\n"
              << "        step();\n    }\n";
            break;
        case StepKind::End: break;
        case StepKind::Settings:
            o << "    {\n        auto [tx, rx] = make_reply_channel<RequestOutcome>();\n"
              << "        ASSERT_TRUE(request_tx.send(DriverCommand::SetConfig{\"21:00\", \"06:00\", " << settings_grace(plan, s.arg)
              << ", \"" << ((s.arg & 1) ? "Hardcore" : "Public") << "\", std::move(tx)}));\n"
              << "        step();\n    }\n";
            break;
        case StepKind::MonthTurn:
            o << "    {   // " << ms(s.span) << " before the next local month's turn: waited for, or the clock set to it\n"
              << "        const Instant target = month_turn_after(now() + " << ms(s.span) << ") - " << ms(s.span) << ";\n"
              << "        if (target - now() <= std::chrono::hours{6}) run_until(target, test::kSparse);\n"
              << "        else desktop.jump_wall(target - now());\n    }\n";
            break;
        // A linked night: the fixture needs the test peer, the account linked on it and
        // another computer's session (tests/driver/support/linked_driver_fixture.hpp).
        case StepKind::RemoteSettings: {
            const RemoteChange& c = kRemoteChanges[s.arg % kRemoteChangeCount];
            o << "    // another computer pushes " << (c.grace_seconds ? "grace_seconds = " + std::to_string(c.grace_seconds) : std::string("strict_mode = ") + (c.strict ? "true" : "false")) << " to the account's settings\n";
            break;
        }
        case StepKind::RemotePause: o << "    // another computer uploads a pause_used for the night now running, or tonight's\n"; break;
        case StepKind::UploadCut:
            o << "    // the five replies of the next event upload that sends rows are cut after the peer stored the\n"
              << "    // batch (Fault cut_after_bytes 0); right after that pass: kill(), desktop.advance(" << ms(s.span)
              << "), restart()\n";
            break;
        }
        if (s.kind != StepKind::End) o << "    step();\n";
    }
    o << "    // Here the night breaks: " << finding.rule << ".\n}\n";
    return o.str();
}

}  // namespace dw::lifecycle
