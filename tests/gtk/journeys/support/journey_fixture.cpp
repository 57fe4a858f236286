#include "tests/gtk/journeys/support/journey_fixture.hpp"

#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/config.hpp"
#include "core/files.hpp"
#include "desktop/server/credentials.hpp"
#include "tests/gtk/support/input.hpp"
#include "tools/desktopctl/control_client.hpp"
#include "winapi/control_protocol.hpp"

#ifndef DW_DUSKWATCH
#error "DW_DUSKWATCH names the program's executable"
#endif

namespace dw::test {
namespace {

// The whole file, or nothing when it cannot be read.
std::string read_all(const std::filesystem::path& path) { return read_file(path).value_or(std::string()); }

// A step the journey cannot go on without: it ends the test with what went wrong.
void require(bool met, const std::string& what) {
    if (!met) throw std::runtime_error(what);
}

std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->name() : "journey";
}

}  // namespace

Journey::Journey() : desktop(DesktopSession::get()) {
    start_peer();
    control_socket = logs.path() / "desktop.sock";
    // The program's first run leaves the start at login alone, as a development run does.
    (void)write_file_atomic(data.path() / "settings.json", R"({"autostart_default_applied": true})" "\n",
                      {.durable = false, .mode = 0600});
    Config config = config_default();
    config.server_url = peer->base_url();
    (void)write_file_atomic(data.path() / CONFIG_FILE_NAME, serialize_config(config), {.durable = false, .mode = 0600});
}

Journey::~Journey() {
    popover_.reset();
    reports_.reset();
    program_.reset();
}

void Journey::start_peer() {
    testpeer::PeerOptions options;
    options.port = peer ? peer->port() : peer_port_;
    options.database = (logs.path() / "peer.db").string();
    peer.reset();
    auto started = testpeer::Peer::start(options);
    if (!started) throw std::runtime_error("the test peer does not start: " + started.error());
    peer = std::move(*started);
    peer_port_ = peer->port();
}

void Journey::stop_peer() { peer.reset(); }

void Journey::link() {
    auto linked = peer->create_linked_account();
    require(linked.has_value(), linked ? std::string() : linked.error());
    account = *linked;
    const std::string url = peer->base_url();
    StoredAllCreds all{SessionCreds{linked->session.session_jwt, linked->session.refresh_token, url, std::nullopt, false,
                                    0, std::nullopt},
                       StoredCredentials{linked->device.device_id, linked->device.device_token, url}};
    require(save_all_creds(data.path() / CREDENTIALS_FILE, all).has_value(), "cannot write the credentials");
}

void Journey::launch(const std::string& wall) {
    spawn(DW_DUSKWATCH, wall);
    require(wait_until([&] { return std::filesystem::exists(control_socket); }, kStepLimit),
            "no desktop control socket\n" + program_output());
    desktop_do({{"command", "front"}, {"image", kBrowserPath}, {"description", "Firefox"}});
    popover();
}

void Journey::spawn(const std::string& executable, const std::string& wall) {
    popover_.reset();
    reports_.reset();
    inspector_port_ = free_loopback_port();
    // What the program inherits: its own desktop control socket and the inspector.
    ::setenv(sim::kControlSocketVariable, control_socket.c_str(), 1);
    ::setenv(sim::kStartWallVariable, wall.c_str(), 1);
    ::setenv(sim::kStartZoneVariable, "Europe/Berlin", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + std::to_string(inspector_port_)).c_str(), 1);
    program_ = std::make_unique<ChildProcess>(
        ChildOptions{{executable, "--data-dir", data.path().string()}, {}, logs.path() / "program.log"});
    ::unsetenv(sim::kControlSocketVariable);
    ::unsetenv(sim::kStartWallVariable);
    ::unsetenv(sim::kStartZoneVariable);
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    ++runs_;

    require(wait_until([&] { return tray_icon().has_value() || !program_->running(); }, kStepLimit),
            "no tray icon\n" + program_output());
    require(program_->running(), "the program ended\n" + program_output());
}

void Journey::kill_program() {
    require(program_ != nullptr, "no program to kill");
    ::kill(program_->pid(), SIGKILL);
    EXPECT_EQ(program_->wait_exit(kStepLimit), 128 + SIGKILL);
    program_.reset();
    popover_.reset();
    reports_.reset();
    std::filesystem::remove(control_socket);
}

std::string Journey::program_output() const { return read_all(logs.path() / "program.log"); }

nlohmann::json Journey::desktop_do(const nlohmann::json& request) {
    auto reply = desktopctl::exchange(control_socket.string(), request.dump(), std::chrono::seconds(10));
    EXPECT_TRUE(reply) << request.dump() << ": " << (reply ? "" : reply.error());
    if (!reply) return {};
    auto parsed = nlohmann::json::parse(*reply, nullptr, false);
    EXPECT_TRUE(parsed.is_object() && parsed.value("ok", false)) << request.dump() << ": " << *reply;
    return parsed.is_object() && parsed.contains("state") ? parsed["state"] : nlohmann::json();
}

void Journey::front(const char* image, const char* description) {
    desktop_do({{"command", "front"}, {"image", image}, {"description", description}});
}

void Journey::advance(std::chrono::seconds by) { desktop_do({{"command", "advance"}, {"seconds", by.count()}}); }

void Journey::sleep_for(std::chrono::seconds asleep) {
    desktop_do({{"command", "sleep"}, {"seconds", asleep.count()}});
}

std::string Journey::wall_now() { return desktop_do({{"command", "state"}}).value("utc", ""); }

std::optional<XWindow> Journey::tray_icon() {
    if (!program_) return std::nullopt;
    for (const XWindow& w : windows_of_process(desktop.x(), program_->pid()))
        if (w.embedded && w.viewable && w.width >= 16) return w;
    return std::nullopt;
}

std::optional<XWindow> Journey::window_with_role(const std::string& role) {
    if (!program_) return std::nullopt;
    std::optional<XWindow> found;
    for (const XWindow& w : windows_of_process(desktop.x(), program_->pid()))
        if (w.role == role && !w.override_redirect && (!found || (w.viewable && !found->viewable))) found = w;
    return found;
}

bool Journey::popover_shown() {
    auto w = window_with_role("main");
    return w && w->viewable;
}

void Journey::open_popover() {
    if (popover_shown()) return;
    auto icon = tray_icon();
    require(icon.has_value(), "no tray icon");
    // The tray host may still be laying its icons out: click where the icon is now.
    require(wait_until([&] {
        if (popover_shown()) return true;
        if (auto now = tray_icon()) icon = now;
        dw::test::click(desktop.x(), icon->x + icon->width / 2, icon->y + icon->height / 2, 1);
        return wait_until([&] { return popover_shown(); }, std::chrono::seconds(2));
    }, kStepLimit), "the popover did not open");
}

void Journey::hide_popover() {
    if (!popover_shown()) return;
    (void)popover().evaluate("window.__duskwatch.invoke('window.hide', {label: 'main'}).then(() => true)");
    require(wait_until([&] { return !popover_shown(); }, kStepLimit), "the popover did not hide");
}

PageInspector& Journey::page_at(std::unique_ptr<PageInspector>& slot, const std::string& url) {
    if (!slot || !slot->open()) {
        auto connected = PageInspector::connect(inspector_port_, url, kStepLimit);
        if (!connected) throw std::runtime_error("cannot inspect " + url + ": " + connected.error() + "\n" + program_output());
        slot = std::move(*connected);
    }
    return *slot;
}

PageInspector& Journey::popover() { return page_at(popover_, kPopoverUrl); }

PageInspector& Journey::reports() { return page_at(reports_, kReportsUrl); }

nlohmann::json Journey::eval(PageInspector& page, const std::string& expression) {
    auto value = page.evaluate(expression);
    EXPECT_TRUE(value) << expression << ": " << (value ? "" : value.error());
    return value ? *value : nlohmann::json();
}

void Journey::open_settings(const std::string& pane) {
    click(popover(), "main", "#settingsBtn");
    require(run_loop_until([&] { return eval(popover(), "!!document.querySelector('.settings-nav-item')") == true; },
                           kStepLimit),
            "the settings panel did not open:\n" + text(popover()));
    const std::string item = ".settings-nav-item[data-pane='" + pane + "']";
    click(popover(), "main", item);
    require(run_loop_until([&] {
        return eval(popover(), "!!document.querySelector(\"" + item + ".is-active\")") == true;
    }, kStepLimit), "the pane " + pane + " did not open");
}

std::optional<int> Journey::countdown() {
    auto value = popover().evaluate("document.querySelector('#graceRing')?.getAttribute('aria-valuenow') ?? null");
    if (!value || !value->is_string()) return std::nullopt;
    return std::stoi(value->get<std::string>());
}

std::string Journey::text(PageInspector& page) {
    auto value = page.evaluate("document.body.innerText");
    return value && value->is_string() ? value->get<std::string>() : "";
}

::testing::AssertionResult Journey::wait_text(PageInspector& page, const std::vector<std::string>& needles,
                                              std::chrono::milliseconds limit) {
    std::string last;
    // Read a few times a second, not as often as the loop turns: each reading is a round
    // trip through the program's inspector, which would take the processor from the
    // program under test.
    auto next_read = std::chrono::steady_clock::now();
    const bool found = run_loop_until([&] {
        if (std::chrono::steady_clock::now() < next_read) return false;
        next_read = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        last = text(page);
        for (const auto& needle : needles)
            if (last.find(needle) == std::string::npos) return false;
        return true;
    }, limit);
    if (found) return ::testing::AssertionSuccess();
    std::string wanted;
    for (const auto& needle : needles) wanted += "\"" + needle + "\" ";
    return ::testing::AssertionFailure() << "the page never showed " << wanted << "; it shows:\n" << last;
}

std::optional<ScreenPoint> Journey::point_of(PageInspector& page, const std::string& role, const std::string& element) {
    if (role == "main") open_popover();
    // The window may still be resizing to what the page drew, and moving with it: wait
    // until it has the page's size and stays where it is.
    std::optional<XWindow> window;
    // Two frames: the page has fitted its window to what it drew last.
    (void)page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    run_loop_until([&] {
        auto last = window;
        window = window_with_role(role);
        const auto viewport = eval(page, "[window.innerWidth, window.innerHeight]");
        if (!window || !window->viewable || !viewport.is_array()) return false;
        const bool sized = window->width == viewport[0].get<int>() && window->height == viewport[1].get<int>();
        return sized && last && last->x == window->x && last->y == window->y;
    }, kStepLimit);
    if (!window || !window->viewable) return std::nullopt;
    const auto rect = eval(page, "(() => { const e = " + element + "; if (!e) return null; e.scrollIntoView({block: 'nearest'}); "
                                 "const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    if (!rect.is_array()) return std::nullopt;
    return ScreenPoint{window->x + int(rect[0].get<double>()), window->y + int(rect[1].get<double>())};
}

std::optional<ScreenPoint> Journey::element_point(PageInspector& page, const std::string& role, const std::string& selector) {
    return point_of(page, role, "document.querySelector(" + nlohmann::json(selector).dump() + ")");
}

void Journey::click(PageInspector& page, const std::string& role, const std::string& selector) {
    auto point = element_point(page, role, selector);
    require(point.has_value(), "no element " + selector + " in the window " + role + ":\n" + text(page));
    dw::test::click(desktop.x(), point->x, point->y, 1);
}

void Journey::click_text(PageInspector& page, const std::string& role, const std::string& selector, const std::string& label) {
    auto point = point_of(page, role,
                          "[...document.querySelectorAll(" + nlohmann::json(selector).dump() +
                              ")].find((e) => e.innerText.trim() === " + nlohmann::json(label).dump() + ")");
    require(point.has_value(), "no " + selector + " reading " + label + " in the window " + role + ":\n" + text(page));
    dw::test::click(desktop.x(), point->x, point->y, 1);
}

namespace {

// True when the screen's rectangle shows more than one colour: the window has been drawn.
bool drawn(const XWindow& w) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), w.x, w.y, w.width, w.height);
    if (!shot) return false;
    const guint8* pixels = gdk_pixbuf_read_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    bool varied = false;
    for (int y = 0; y < gdk_pixbuf_get_height(shot) && !varied; ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(shot) && !varied; ++x)
            varied = std::memcmp(pixels, pixels + y * stride + x * channels, 3) != 0;
    g_object_unref(shot);
    return varied;
}

}  // namespace

void Journey::shot(const std::string& role, const std::string& step) {
    if (role == "main") open_popover();
    PageInspector& page = role == "main" ? popover() : reports();
    // The page has drawn a frame since its last change, and the window shows it.
    (void)page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    std::optional<XWindow> window;
    require(run_loop_until([&] {
        window = window_with_role(role);
        return window && window->viewable && drawn(*window);
    }, kStepLimit), "the window " + role + " was not drawn");
    EXPECT_FALSE(save_screenshot("journey-" + test_name() + "-" + step, window->x, window->y, window->width, window->height)
                     .empty());
}

void Journey::keep_night_on_account(std::uint32_t nights) {
    require(wait_until([&] {
        const auto events = peer_events();
        return std::count_if(events.begin(), events.end(), [](const testpeer::UploadedEvent& e) {
                   return e.type == "window_completed" && e.payload.find("\"clean\":true") != std::string::npos;
               }) >= static_cast<std::ptrdiff_t>(nights);
    }, kStepLimit), "the kept nights did not reach the account");
    testpeer::AccountId id = account ? account->account_id : 0;
    if (!account) {
        auto devices = peer->store().devices();
        require(devices && !devices->empty(), "no device on the peer");
        id = devices->back().account_id;
    }
    testpeer::Profile profile;
    profile.streak_current_days = nights;
    require(peer->set_profile(id, profile).value_or(false), "the account's profile was not set");
}

std::vector<testpeer::UploadedEvent> Journey::peer_events() {
    std::vector<testpeer::UploadedEvent> all;
    auto devices = peer->store().devices();
    if (!devices) return all;
    for (const auto& device : *devices)
        if (auto events = testpeer::uploaded_events(peer->store(), device.id))
            all.insert(all.end(), events->begin(), events->end());
    return all;
}

std::vector<std::string> Journey::peer_event_types() {
    std::vector<std::string> types;
    for (const auto& e : peer_events()) types.push_back(e.type);
    return types;
}

}  // namespace dw::test
