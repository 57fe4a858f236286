// A laptop's lifecycle over a few nights, drawn from a seed: the zone and dates it starts
// in, its settings, and the steps a person and the machine take, each after a wait of
// its own. The same seed gives the same plan on every machine (the generator and its
// ranges are our own, not the standard library's distributions).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/time.hpp"

namespace dw::lifecycle {

enum class StepKind {
    Front,          // arg: 0 editor, 1 terminal, 2 browser, 3 the desktop
    Lock,
    Unlock,
    Sleep,          // span asleep; arg 1: the session locks as it sleeps
    Idle,           // span of no input
    Quit,           // the agent quits and is started again after span
    Kill,           // the process dies and is started again after span
    PowerCut,       // the power goes for span, then boot and start
    UpdateRestart,  // the update's own restart
    ClockSet,       // the wall clock moves by span (either way)
    Zone,           // arg: index into kZones
    Override,
    Pause,
    End,            // the run is over
    Settings,       // the settings page asks for the window, a grace and a mode; arg bit 0: "Hardcore"
                    // (strict), bit 1: a grace outside 60..300
    MonthTurn,      // waited for, or the wall clock set to: span before the next local month's turn
    // Linked plans only: another computer of the account, through the test peer.
    RemoteSettings,  // it changes the account's settings; arg: index into kRemoteChanges
    RemotePause,     // it pauses tonight (or the night now running) for the account
    UploadCut,       // the next event upload loses its replies and the agent is killed; span down
};

// What another computer sets: a grace in seconds, or strict mode on or off.
struct RemoteChange {
    std::uint32_t grace_seconds = 0;  // 0: the grace is left as it is
    int strict = -1;                  // -1: left as it is, else off (0) or on (1)
};
inline constexpr RemoteChange kRemoteChanges[] = {{60, -1}, {120, -1}, {180, -1}, {300, -1}, {0, 1}, {0, 0}};
inline constexpr int kRemoteChangeCount = sizeof(kRemoteChanges) / sizeof(kRemoteChanges[0]);

// The share of seeds, in percent, whose agent is linked to an account on the test peer;
// DW_LIFECYCLE_LINKED=percent sets another for a soak.
inline constexpr int kLinkedPercent = 15;
inline int linked_percent() {
    static const int percent = [] {
        const char* v = std::getenv("DW_LIFECYCLE_LINKED");
        return v ? std::atoi(v) : kLinkedPercent;
    }();
    return percent;
}

inline constexpr const char* kZones[] = {"Europe/Berlin",    "America/Los_Angeles", "Asia/Tokyo", "America/New_York",
                                         "Australia/Sydney", "Asia/Kolkata",        "UTC"};
inline constexpr int kZoneCount = sizeof(kZones) / sizeof(kZones[0]);

struct Step {
    Nanos wait{};  // real time since the previous step
    StepKind kind = StepKind::End;
    int arg = 0;
    Nanos span{};
};

struct Plan {
    std::uint64_t seed = 0;
    int zone = 0;
    std::string start_local;  // "2026-12-14 19:00" in the zone
    std::uint32_t grace_seconds = 300;
    bool strict_mode = false;
    bool linked = false;  // an account on the test peer, another computer on it
    int nights = 3;
    std::vector<Step> steps;
};

// The grace the settings page sends with a Settings step.
inline std::uint32_t settings_grace(const Plan& plan, int arg) {
    if (arg & 2) return plan.grace_seconds >= 300 ? 30 : 600;
    return plan.grace_seconds < 60 ? 60 : plan.grace_seconds > 300 ? 300 : plan.grace_seconds;
}

// SplitMix64: small, fast and the same everywhere.
class Draw {
public:
    // The seed is mixed first: neighbouring seeds must not give shifted copies of one stream.
    explicit Draw(std::uint64_t seed) : state_(mix(seed ^ 0x632BE59BD9B4E019ull)) {}
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
    // From lo to hi, both included.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool chance(int percent) { return range(1, 100) <= percent; }
    Nanos seconds(std::int64_t lo, std::int64_t hi) { return std::chrono::seconds{range(lo, hi)}; }
    // Milliseconds too, so inputs land between passes.
    Nanos millis(std::int64_t lo_s, std::int64_t hi_s) { return std::chrono::milliseconds{range(lo_s * 1000, hi_s * 1000)}; }

private:
    std::uint64_t state_;
};

// Evenings that hold a month's turn or a daylight-saving change in one zone or another.
inline constexpr const char* kStartDates[] = {"2026-12-14", "2026-10-23", "2027-03-26", "2026-12-29",
                                              "2027-01-29", "2026-10-30", "2027-03-12", "2026-10-02",
                                              "2027-04-02", "2026-11-27"};

inline Plan make_plan(std::uint64_t seed, int nights = 3) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    Draw d(seed);
    Plan p;
    p.seed = seed;
    p.nights = nights;
    p.zone = static_cast<int>(d.range(0, kZoneCount - 1));
    const auto date = kStartDates[d.range(0, static_cast<std::int64_t>(std::size(kStartDates)) - 1)];
    const auto hour = d.range(17, 20);
    p.start_local = std::string(date) + " " + std::to_string(hour) + ":" + (d.chance(50) ? "00" : "45");
    p.strict_mode = d.chance(8);
    const std::int64_t graces[] = {300, 300, 300, 60, 120, 600};
    p.grace_seconds = static_cast<std::uint32_t>(graces[d.range(0, 5)]);
    // Drawn apart from the main stream, so that the plans of unlinked seeds stay as they were.
    p.linked = static_cast<int>(Draw::mix(seed ^ 0x4C494E4B45440000ull) % 100) < linked_percent();

    // A person's evening and night, in the real time of the whole run.
    const Nanos total = hours{24} * nights - hours{1};
    Nanos t{};
    bool locked = false;
    auto add = [&](Nanos wait, StepKind kind, int arg = 0, Nanos span = {}) {
        p.steps.push_back({wait, kind, arg, span});
        t += wait;
        if (kind == StepKind::Sleep || kind == StepKind::Quit || kind == StepKind::Kill || kind == StepKind::PowerCut ||
            kind == StepKind::Idle || kind == StepKind::UploadCut)
            t += span;
    };
    // Things around a local month's turn: an override or a pause just before or after it,
    // the agent down or the computer asleep across it, the wall clock or the zone moved
    // across it. `p` follows the wall clock against the turn (negative before it).
    int month_turns = 0;
    auto around_month_turn = [&](Nanos wait) {
        using std::chrono::milliseconds;
        const std::int64_t lead = d.range(500, 150'000);
        add(wait, StepKind::MonthTurn, 0, milliseconds{lead});
        Nanos p = -milliseconds{lead};
        const auto n = d.range(2, 5);
        for (auto i = n; i > 0; --i) {
            const Nanos w = milliseconds{d.range(50, std::max<std::int64_t>(100, 2 * lead / n))};
            p += w;
            const Nanos across = p < Nanos::zero() ? -p : Nanos::zero();
            const auto pick = d.range(1, 100);
            if (pick <= 30) {
                if (locked) {
                    add(w, StepKind::Unlock);
                    locked = false;
                    continue;
                }
                const Nanos before = milliseconds{d.range(200, 8000)};
                add(w, StepKind::Front, static_cast<int>(d.range(0, 1)));
                add(before, StepKind::Override);
                p += before;
            } else if (pick <= 50) {
                add(w, StepKind::Pause);
            } else if (pick <= 70) {
                const auto k = d.range(1, 3);
                const Nanos span = across + milliseconds{d.range(1000, 300'000)};
                add(w, k == 1 ? StepKind::Quit : k == 2 ? StepKind::Kill : StepKind::PowerCut, 0, span);
                if (k == 3) locked = false;
                p += span;
            } else if (pick <= 85) {
                const Nanos past = milliseconds{d.range(1000, 600'000)};
                const Nanos by = p < Nanos::zero() ? -p + past : -(p + past);
                add(w, StepKind::ClockSet, 0, by);
                p += by;
            } else if (pick <= 93) {
                const Nanos span = across + milliseconds{d.range(1000, 1'800'000)};
                add(w, StepKind::Sleep, 1, span);
                locked = true;
                p += span;
            } else {
                add(w, StepKind::Zone, static_cast<int>(d.range(0, kZoneCount - 1)));
            }
        }
    };
    while (t < total) {
        // Mostly minutes apart; bursts of seconds; now and then an hour or more.
        Nanos wait;
        const auto w = d.range(1, 100);
        if (w <= 30) wait = d.millis(1, 40);
        else if (w <= 80) wait = d.millis(40, 900);
        else if (w <= 95) wait = d.millis(900, 3600);
        else wait = d.millis(3600, 4 * 3600);

        if (p.linked && d.chance(5)) {
            const auto r = d.range(1, 100);
            if (r <= 45) add(wait, StepKind::RemoteSettings, static_cast<int>(d.range(0, kRemoteChangeCount - 1)));
            else if (r <= 75) add(wait, StepKind::RemotePause);
            else add(wait, StepKind::UploadCut, 0, d.chance(60) ? d.millis(1, 30) : d.millis(30, 3600));
            continue;
        }
        const auto k = d.range(1, 1036);
        if (locked && d.chance(50)) {
            add(wait, StepKind::Unlock);
            locked = false;
        } else if (k > 1000) {
            if (k <= 1030 || month_turns >= 2) {
                // Strict mode on or off, now and then with a grace out of range; inside the
                // window the agent refuses it. With an account, the change comes from the
                // other computer (a local one would go to the account too, which the model
                // does not follow).
                if (p.linked) add(wait, StepKind::RemoteSettings, static_cast<int>(d.range(0, kRemoteChangeCount - 1)));
                else add(wait, StepKind::Settings, (d.chance(40) ? 1 : 0) | (d.chance(10) ? 2 : 0));
            } else {
                ++month_turns;
                around_month_turn(wait);
            }
        } else if (k <= 300 || k > 880) {
            if (locked) {
                add(wait, StepKind::Unlock);
                locked = false;
                continue;
            }
            const int app = static_cast<int>(d.range(0, 3));
            add(wait, StepKind::Front, app);
            // Away for about the two minutes after which a countdown is dropped.
            if (app >= 2 && d.chance(30)) add(d.millis(100, 140), StepKind::Front, static_cast<int>(d.range(0, 1)));
            // Locked during a countdown, and the agent started again behind the lock screen.
            if (app <= 1 && d.chance(12)) {
                add(d.millis(10, 250), StepKind::Lock);
                locked = true;
                if (d.chance(50)) add(d.millis(1, 60), d.chance(50) ? StepKind::Kill : StepKind::UpdateRestart, 0, d.millis(1, 20));
            }
        } else if (k <= 400) {
            add(wait, StepKind::Lock);
            locked = true;
        } else if (k <= 470) {
            const bool locks = d.chance(60);
            const Nanos span = d.chance(50) ? d.millis(10, 1200) : d.millis(1200, 6 * 3600);
            add(wait, StepKind::Sleep, locks ? 1 : 0, span);
            if (locks) locked = true;
        } else if (k <= 500) {
            add(wait, StepKind::Idle, 0, d.millis(30, 900));
        } else if (k <= 560) {
            add(wait, StepKind::Quit, 0, d.chance(50) ? d.millis(1, 60) : d.millis(60, 3 * 3600));
        } else if (k <= 620) {
            add(wait, StepKind::Kill, 0, d.chance(60) ? d.millis(1, 30) : d.millis(30, 3600));
            // A crash loop: the agent dies again and again within seconds.
            if (d.chance(15))
                for (auto n = d.range(3, 12); n > 0; --n) add(d.millis(5, 40), StepKind::Kill, 0, d.millis(1, 8));
        } else if (k <= 660) {
            add(wait, StepKind::PowerCut, 0, d.chance(50) ? d.millis(10, 600) : d.millis(600, 8 * 3600));
        } else if (k <= 690) {
            add(wait, StepKind::UpdateRestart);
        } else if (k <= 740) {
            const auto sign = d.chance(50) ? 1 : -1;
            const auto size = d.range(1, 100);
            Nanos by = size <= 60 ? d.seconds(60, 3600) : size <= 90 ? d.seconds(3600, 12 * 3600) : d.seconds(86400, 3 * 86400);
            add(wait, StepKind::ClockSet, 0, sign * by);
        } else if (k <= 790) {
            add(wait, StepKind::Zone, static_cast<int>(d.range(0, kZoneCount - 1)));
        } else if (k <= 865) {
            add(wait, StepKind::Override);
            // The override runs out behind the lock screen or asleep.
            if (d.chance(40)) {
                if (d.chance(50)) add(d.millis(60, 1500), StepKind::Lock);
                else add(d.millis(60, 1500), StepKind::Sleep, 1, d.millis(600, 4 * 3600));
                locked = true;
            }
        } else {
            add(wait, StepKind::Pause);
        }
    }
    p.steps.push_back({hours{1}, StepKind::End, 0, {}});
    return p;
}

}  // namespace dw::lifecycle
