// dw_desktop_cost: what the desktop program costs on a desktop, measured from outside.
//
// Starts `duskwatch` as the journeys do (a private Xvfb desktop with a window manager and a
// tray host, temporary folders, the test peer on loopback, a computer already linked,
// the simulated desktop inside tonight's window) and prints, side by side:
//   - the resident memory of the program and of its web processes, popover hidden and shown;
//   - the CPU share of each (of one core) over a period idle inside the window and with
//     the countdown running, popover hidden and shown;
//   - whether the engine throttles the hidden popover's timers and animation frames: a
//     100 ms interval and an animation-frame loop counted in the page, hidden and shown;
//   - a bare WebKit window showing a static page, in the same run and over the same
//     periods: the floor of any program built on the web view here;
//   - with --memory-minutes, the resident memory every 30 s while the countdown is shown;
//   - with --reports, only this: over a heavy year (50 applications every hour), the time
//     from opening the reports window to its first tab painted, three times (the first
//     in a fresh program), the time of the same command asked again from the page, and
//     where that time goes, step by step.
//
//   dw_desktop_cost [--seconds N] [--memory-minutes M] [--program PATH] [--reports]
//     N: each CPU period, default 60; PATH: another build's duskwatch, to compare builds
//
// Build without sanitizers for figures that mean something (the tests' support is needed):
//   cmake -S . -B build/opt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
//   cmake --build build/opt --target dw_desktop_cost && build/opt/bench/dw_desktop_cost
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/heavy_year.hpp"
#include "core/config.hpp"
#include "core/time.hpp"
#include "core/files.hpp"
#include "desktop/server/credentials.hpp"
#include "testpeer/peer.hpp"
#include "tests/gtk/journeys/support/remote_page.hpp"
#include "tests/gtk/desktop/child_process.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"
#include "tests/gtk/desktop/x_windows.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/desktopctl/control_client.hpp"
#include "winapi/control_protocol.hpp"

// Last: Xlib defines macros (None, Bool) that clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using dw::test::XWindow;

constexpr auto kLimit = 60s;
constexpr const char* kEditorPath = "C:\\Program Files\\Microsoft VS Code\\Code.exe";
constexpr const char* kBrowserPath = "C:\\Program Files\\Mozilla Firefox\\firefox.exe";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "dw_desktop_cost: %s\n", what.c_str());
    std::exit(1);
}

// The whole file, or nothing when it cannot be read.
std::string read_all(const std::filesystem::path& path) { return dw::read_file(path).value_or(std::string()); }

// A process as /proc shows it: its parent, command name, CPU ticks and resident pages.
struct ProcessSample {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    unsigned long long cpu_ticks = 0;
    long resident_kib = 0;
};

std::optional<ProcessSample> sample(pid_t pid) {
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcessSample s;
    s.pid = pid;
    s.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the name: state(0) ppid(1) ... utime(11) stime(12) ... rss(21)
    if (fields.size() < 22) return std::nullopt;
    s.parent = std::stoi(fields[1]);
    s.cpu_ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
    s.resident_kib = std::stol(fields[21]) * (::sysconf(_SC_PAGESIZE) / 1024);
    return s;
}

// The program and every process under it (the engine's web and network processes).
std::map<pid_t, ProcessSample> family(pid_t root) {
    std::map<pid_t, ProcessSample> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto s = sample(std::stoi(name))) all[s->pid] = *s;
    }
    std::map<pid_t, ProcessSample> out;
    for (const auto& [pid, s] : all) {
        for (pid_t p = pid; p > 1 && all.contains(p); p = all[p].parent)
            if (p == root) {
                out[pid] = s;
                break;
            }
    }
    return out;
}

// The role of a process in the figures: "program" or the engine's process kind.
std::string kind_of(const ProcessSample& s, pid_t root) {
    if (s.pid == root) return "program";
    if (s.name.find("WebProcess") != std::string::npos || s.name.find("WebKitWebProces") != std::string::npos) return "web";
    if (s.name.find("Network") != std::string::npos) return "network";
    return s.name;
}

struct Figures {
    std::map<std::string, long> resident_kib;  // by kind
    std::map<std::string, double> cpu_share;   // by kind, of one core
};

std::map<std::string, long> memory(pid_t root) {
    std::map<std::string, long> by_kind;
    for (const auto& [pid, s] : family(root)) by_kind[kind_of(s, root)] += s.resident_kib;
    return by_kind;
}

// CPU shares of the program's processes and of the reference's, over the same period.
struct Shares {
    std::map<std::string, double> program;
    std::map<std::string, double> bare;
};

Shares cpu_over(pid_t root, pid_t bare, std::chrono::seconds period) {
    const auto before = family(root), bare_before = family(bare);
    const auto t0 = std::chrono::steady_clock::now();
    // The period passes on the main loop, so the desktop's windows go on working.
    dw::test::run_loop_until([&] { return std::chrono::steady_clock::now() - t0 >= period; }, period + 5s);
    const auto after = family(root), bare_after = family(bare);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    auto shares = [&](const std::map<pid_t, ProcessSample>& was_all, const std::map<pid_t, ProcessSample>& now_all,
                      pid_t of) {
        std::map<std::string, double> share;
        for (const auto& [pid, s] : now_all) {
            const auto was = was_all.find(pid);
            const auto used = s.cpu_ticks - (was == was_all.end() ? 0 : was->second.cpu_ticks);
            share[kind_of(s, of)] += static_cast<double>(used) / ticks / seconds;
        }
        return share;
    };
    return {shares(before, after, root), shares(bare_before, bare_after, bare)};
}

// The reference: a bare WebKit window with a static page, in its own process, until ended.
int bare_window() {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare web view");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 480);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style=\"font: 13px sans-serif\"><h1>A static page</h1>"
                              "<p>Nothing moves here.</p></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class Run {
public:
    Run(const std::string& program, bool heavy_year) : desktop_(dw::test::DesktopSession::get()) {
        auto started = dw::testpeer::Peer::start();
        if (!started) fail("the test peer does not start: " + started.error());
        peer_ = std::move(*started);
        const auto& dir = data_.path();
        dw::Config config = dw::config_default();
        config.server_url = peer_->base_url();
        // Long enough for every period and the memory watch.
        config.grace_seconds = 3600;
        (void)dw::write_file_atomic(dir / dw::CONFIG_FILE_NAME, dw::serialize_config(config));
        (void)dw::write_file_atomic(dir / "settings.json", R"({"autostart_default_applied": true})" "\n");
        if (heavy_year) {
            auto end = dw::parse_rfc3339("2026-12-16T19:00:00Z");
            if (!end) fail("the year's end does not read");
            dw::bench::write_heavy_year(dir / "events.db", *end);
        }
        auto linked = peer_->create_linked_account();
        if (!linked) fail(linked.error());
        const std::string url = peer_->base_url();
        dw::StoredAllCreds creds{dw::SessionCreds{linked->session.session_jwt, linked->session.refresh_token, url,
                                                  std::nullopt, false, 0, std::nullopt},
                                 dw::StoredCredentials{linked->device.device_id, linked->device.device_token, url}};
        if (!dw::save_all_creds(dir / dw::CREDENTIALS_FILE, creds)) fail("cannot write the credentials");

        socket_ = logs_.path() / "desktop.sock";
        port_ = dw::test::free_loopback_port();
        ::setenv(dw::sim::kControlSocketVariable, socket_.c_str(), 1);
        ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
        program_.emplace(dw::test::ChildOptions{{program, "--data-dir", dir.string()}, {}, logs_.path() / "program.log"});
        ::unsetenv(dw::sim::kControlSocketVariable);
        ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
        if (!dw::test::wait_until([&] { return icon().has_value(); }, kLimit))
            fail("no tray icon\n" + read_all(logs_.path() / "program.log"));
        if (!dw::test::wait_until([&] { return std::filesystem::exists(socket_); }, kLimit)) fail("no control socket");
        desktop({{"command", "zone"}, {"zone", "Europe/Berlin"}});
        desktop({{"command", "wall"}, {"time", "2026-12-16T20:01:00Z"}});  // 21:01 in Berlin
        front(kBrowserPath, "Firefox");
        auto page = dw::test::PageInspector::connect(port_, "duskwatch://localhost/index.html", kLimit);
        if (!page) fail("cannot inspect the popover: " + page.error());
        page_ = std::move(*page);
        bare_.emplace(dw::test::ChildOptions{{self_path(), "--bare-window"}, {}, logs_.path() / "bare.log"});
    }

    pid_t pid() const { return program_->pid(); }
    std::unique_ptr<dw::test::PageInspector> inspect(const std::string& url) {
        auto page = dw::test::PageInspector::connect(port_, url, kLimit);
        if (!page) fail("cannot inspect " + url + ": " + page.error());
        return std::move(*page);
    }
    pid_t bare_pid() const { return bare_->pid(); }
    dw::test::PageInspector& page() { return *page_; }

    void desktop(const nlohmann::json& request) {
        auto reply = dw::desktopctl::exchange(socket_.string(), request.dump(), 10s);
        if (!reply || reply->find("\"ok\":true") == std::string::npos) fail("desktop: " + request.dump());
    }
    void front(const char* image, const char* description) {
        desktop({{"command", "front"}, {"image", image}, {"description", description}});
    }

    std::optional<XWindow> icon() {
        for (const XWindow& w : dw::test::windows_of_process(desktop_.x(), pid()))
            if (w.embedded && w.viewable && w.width >= 16) return w;
        return std::nullopt;
    }
    bool popover_shown() {
        for (const XWindow& w : dw::test::windows_of_process(desktop_.x(), pid()))
            if (w.role == "main" && !w.override_redirect && w.viewable) return true;
        return false;
    }
    // A click on the tray icon until the popover is as asked.
    void show_popover(bool shown) {
        const bool done = dw::test::wait_until([&] {
            if (popover_shown() == shown) return true;
            auto i = icon();
            if (!i) return false;
            Display* x = desktop_.x();
            XTestFakeMotionEvent(x, DefaultScreen(x), i->x + i->width / 2, i->y + i->height / 2, CurrentTime);
            XTestFakeButtonEvent(x, 1, True, CurrentTime);
            XTestFakeButtonEvent(x, 1, False, CurrentTime);
            XSync(x, False);
            return dw::test::wait_until([&] { return popover_shown() == shown; }, 2s);
        }, kLimit);
        if (!done) fail(shown ? "the popover does not show" : "the popover does not hide");
    }
    std::string text() {
        auto t = page_->evaluate("document.body.innerText");
        return t && t->is_string() ? t->get<std::string>() : "";
    }
    void wait_text(const std::string& needle) {
        if (!dw::test::run_loop_until([&] { return text().find(needle) != std::string::npos; }, kLimit))
            fail("the popover never showed \"" + needle + "\": " + text());
    }

private:
    dw::test::DesktopSession& desktop_;
    dw::test::TempDir data_;
    dw::test::TempDir logs_;
    std::unique_ptr<dw::testpeer::Peer> peer_;
    std::filesystem::path socket_;
    int port_ = 0;
    std::optional<dw::test::ChildProcess> program_;
    std::unique_ptr<dw::test::PageInspector> page_;
    std::optional<dw::test::ChildProcess> bare_;
};

// Counts, in the page, a 100 ms interval's ticks and animation frames over `period`.
nlohmann::json page_activity(dw::test::PageInspector& page, std::chrono::seconds period) {
    auto started = page.evaluate(R"(new Promise((done) => {
        const c = {ticks: 0, frames: 0, visibility: document.visibilityState};
        const timer = setInterval(() => c.ticks++, 100);
        let going = true;
        const frame = () => { if (!going) return; c.frames++; requestAnimationFrame(frame); };
        requestAnimationFrame(frame);
        window.__costCounters = c;
        window.__costStop = () => { going = false; clearInterval(timer); return c; };
        done(true);
    }))");
    if (!started) fail("page: " + started.error());
    const auto t0 = std::chrono::steady_clock::now();
    dw::test::run_loop_until([&] { return std::chrono::steady_clock::now() - t0 >= period; }, period + 5s);
    auto counted = page.evaluate("window.__costStop()");
    if (!counted) fail("page: " + counted.error());
    return *counted;
}

void print_row(const char* what, const std::map<std::string, long>& kib) {
    long total = 0;
    std::string parts;
    for (const auto& [kind, k] : kib) {
        total += k;
        parts += "  " + kind + " " + std::to_string(k / 1024) + " MiB";
    }
    std::printf("%-44s%s  (total %ld MiB)\n", what, parts.c_str(), total / 1024);
}

void print_row(const char* what, const std::map<std::string, double>& share) {
    double total = 0;
    std::string parts;
    for (const auto& [kind, s] : share) {
        total += s;
        char cell[64];
        std::snprintf(cell, sizeof cell, "  %s %.2f%%", kind.c_str(), 100 * s);
        parts += cell;
    }
    std::printf("%-44s%s  (total %.2f%%)\n", what, parts.c_str(), 100 * total);
}


std::string load_average() {
    std::string text = read_all("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// Where the first tab's time goes, asked again of the open page step by step: the command
// on the native side (its read, its reply text and its gzip, kept for the page), the fetch
// of the text (unpacked on the way), its parse, the page's model of it (drawing the
// Tonight tab, which shows next to nothing), and the first tab drawn (model included) to
// its paint.
void print_reports_steps(dw::test::PageInspector& reports) {
    auto steps = reports.evaluate(R"((async () => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        let t = performance.now();
        const lap = () => { const was = t; t = performance.now(); return t - was; };
        const out = {};
        const reply = JSON.parse(await window.webkit.messageHandlers.duskwatch.postMessage(
            {cmd: "get_reports_data", args: JSON.stringify({days: 120}), accept: "gzip"}));
        out.command = lap();
        if (typeof reply.fetch !== "string") return {command: out.command, inline: true};
        const response = await fetch(reply.fetch, {cache: "no-store"});
        const body = reply.encoding === "gzip" ? response.body.pipeThrough(new DecompressionStream("gzip")) : response.body;
        const text = await new Response(body).text();
        out.fetch = lap();
        out.mb = text.length / 1e6;
        const data = JSON.parse(text);
        out.parse = lap();
        // The Tonight tab draws next to nothing: its time is the page's model of the data.
        const tabs = [...document.querySelectorAll("[role=tab]")];
        await frame();
        lap();
        tabs[1].click();
        out.model = lap();
        await frame();
        lap();
        tabs[0].click();
        out.draw = lap();
        await frame();
        out.paint = lap();
        return out;
    })())", 60s);
    if (!steps || !steps->is_object()) {
        std::printf("    steps: %s\n", steps ? steps->dump().c_str() : steps.error().c_str());
        return;
    }
    auto ms = [&](const char* key) { return steps->value(key, -1.0); };
    std::printf("    steps: command %5.0f ms, fetch %5.0f ms (%.1f MB), parse %5.0f ms, model %5.0f ms, "
                "the first tab drawn %5.0f ms and painted %5.0f ms later\n",
                ms("command"), ms("fetch"), ms("mb"), ms("parse"), ms("model"), ms("draw"), ms("paint"));
}

// Opens the reports window from the popover and times it to its first tab painted, as the
// bench sees it and as the page's own clock (from its navigation) does; three times.
int reports_first_tab(Run& run) {
    constexpr const char* kUrl = "duskwatch://localhost/reports.html";
    constexpr const char* kPainted = R"(new Promise((done) => {
        const drawn = () => document.querySelector("#ov-today svg");
        const painted = () => requestAnimationFrame(() => done(performance.now()));
        if (drawn()) return painted();
        const watch = new MutationObserver(() => { if (drawn()) { watch.disconnect(); painted(); } });
        watch.observe(document, {subtree: true, childList: true});
    }))";
    std::printf("reports window over a heavy year, opening to the first tab painted (load average %s):\n",
                load_average().c_str());
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto opened = run.page().evaluate("window.__duskwatch.invoke('open_reports')");
        if (!opened) fail("open_reports: " + opened.error());
        auto reports = run.inspect(kUrl);
        auto painted = reports->evaluate(kPainted, 60s);
        if (!painted || !painted->is_number()) {
            auto shown = reports->evaluate("document.body.innerText.slice(0, 300)");
            fail("the first tab never painted: " + (painted ? painted->dump() : painted.error()) +
                 "; the page shows: " + (shown ? shown->dump() : shown.error()));
        }
        const double seen = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The same command again from the open page: the native read (warm) and the carriage
        // to the page, without the model and the drawing.
        auto carried = reports->evaluate(R"((async () => {
            const t0 = performance.now();
            await window.__duskwatch.invoke("get_reports_data", {days: 120});
            return performance.now() - t0;
        })())", 60s);
        std::printf("  %s: %6.0f ms in the page from its navigation, %6.0f ms seen from outside; "
                    "the reply again from the page %6.0f ms\n",
                    i == 0 ? "first " : "again ", painted->get<double>(), seen,
                    carried && carried->is_number() ? carried->get<double>() : -1.0);
        print_reports_steps(*reports);
        (void)reports->evaluate("window.__duskwatch.invoke('window.close', {label: 'reports'})");
        reports.reset();
        dw::test::run_loop_until([] { return false; }, 2s);
    }
    std::printf("load average %s\n", load_average().c_str());
    return 0;
}

double total(const std::map<std::string, double>& share) {
    double t = 0;
    for (const auto& [kind, s] : share) t += s;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::chrono::seconds period = 60s;
    int memory_minutes = 0;
    std::string program = DW_DUSKWATCH;
    bool reports = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bare-window") return bare_window();
        if (arg == "--seconds" && i + 1 < argc) period = std::chrono::seconds(std::atoi(argv[++i]));
        else if (arg == "--memory-minutes" && i + 1 < argc) memory_minutes = std::atoi(argv[++i]);
        else if (arg == "--program" && i + 1 < argc) program = argv[++i];
        else if (arg == "--reports") reports = true;
        else fail("usage: dw_desktop_cost [--seconds N] [--memory-minutes M] [--program PATH]");
    }
    if (period.count() <= 0) fail("--seconds takes a positive number");

    Run run(program, reports);
    // Settled: the popover's page loaded, the driver running inside the window.
    run.show_popover(true);
    run.wait_text("Curfew · watching you");
    if (reports) return reports_first_tab(run);
    run.show_popover(false);
    dw::test::run_loop_until([] { return false; }, 5s);

    std::printf("duskwatch on a private X desktop, inside tonight's window; CPU as a share of one core over %llds; "
                "load average %s\n\n",
                static_cast<long long>(period.count()), load_average().c_str());
    print_row("memory, popover hidden", memory(run.pid()));
    print_row("memory, bare web view", memory(run.bare_pid()));
    const auto idle_hidden = cpu_over(run.pid(), run.bare_pid(), period);
    const auto settle = [] { dw::test::run_loop_until([] { return false; }, 5s); };
    run.show_popover(true);
    run.wait_text("Curfew · watching you");
    // Each period starts once the change before it (a showing, a view drawn) has settled.
    settle();
    print_row("memory, popover shown", memory(run.pid()));
    const auto idle_shown = cpu_over(run.pid(), run.bare_pid(), period);

    run.front(kEditorPath, "Visual Studio Code");
    run.wait_text("is open — past your curfew.");
    settle();
    const auto grace_shown = cpu_over(run.pid(), run.bare_pid(), period);
    print_row("memory, popover shown, countdown", memory(run.pid()));
    if (memory_minutes > 0) {
        // Resident memory while the countdown stays shown: it should stay flat.
        std::printf("\nresident memory, countdown shown, every 30 s over %d min:\n", memory_minutes);
        const auto t0 = std::chrono::steady_clock::now();
        const auto length = std::chrono::minutes(memory_minutes);
        for (;;) {
            const auto at = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
            char when[32];
            std::snprintf(when, sizeof when, "  %4llds", static_cast<long long>(at.count()));
            print_row(when, memory(run.pid()));
            if (at >= length) break;
            dw::test::run_loop_until([&] { return std::chrono::steady_clock::now() - t0 >= at + 30s; }, 40s);
        }
        std::printf("\n");
    }
    run.show_popover(false);
    settle();
    const auto grace_hidden = cpu_over(run.pid(), run.bare_pid(), period);
    print_row("memory, popover hidden, countdown", memory(run.pid()));

    std::printf("\n");
    print_row("cpu, idle in the window, popover hidden", idle_hidden.program);
    print_row("cpu, idle in the window, popover shown", idle_shown.program);
    print_row("cpu, countdown, popover shown", grace_shown.program);
    print_row("cpu, countdown, popover hidden", grace_hidden.program);
    print_row("cpu, bare web view (idle hidden period)", idle_hidden.bare);
    print_row("cpu, bare web view (countdown shown period)", grace_shown.bare);
    std::printf("\ncountdown shown / idle shown %.2f; countdown hidden / idle hidden %.2f; "
                "countdown shown / bare web view %.1f; load average %s\n",
                total(grace_shown.program) / total(idle_shown.program),
                total(grace_hidden.program) / total(idle_hidden.program),
                total(grace_shown.program) / std::max(1e-6, total(grace_shown.bare)), load_average().c_str());
    std::printf("summary %% of a core: idle hidden %.2f, idle shown %.2f, countdown shown %.2f, countdown hidden %.2f, "
                "bare %.2f %.2f %.2f %.2f\n",
                100 * total(idle_hidden.program), 100 * total(idle_shown.program), 100 * total(grace_shown.program),
                100 * total(grace_hidden.program), 100 * total(idle_hidden.bare), 100 * total(idle_shown.bare),
                100 * total(grace_shown.bare), 100 * total(grace_hidden.bare));

    // The engine's throttling of a hidden page: the same counters, hidden and shown.
    const auto counting = std::min<std::chrono::seconds>(period, 10s);
    const auto hidden = page_activity(run.page(), counting);
    run.show_popover(true);
    const auto shown = page_activity(run.page(), counting);
    std::printf("\nin the page over %llds (a 100 ms interval; animation frames):\n", static_cast<long long>(counting.count()));
    std::printf("  hidden: visibility %s, %d interval ticks, %d animation frames\n",
                hidden.value("visibility", "?").c_str(), hidden.value("ticks", -1), hidden.value("frames", -1));
    std::printf("  shown:  visibility %s, %d interval ticks, %d animation frames\n",
                shown.value("visibility", "?").c_str(), shown.value("ticks", -1), shown.value("frames", -1));
    return 0;
}
