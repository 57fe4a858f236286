#include "tests/gtk/desktop/desktop_session.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/files.hpp"
#include "core/unique_fd.hpp"

// Last: Xlib defines macros (None, Bool) that clash with names above.
#include <X11/Xlib.h>

#ifndef DW_FAKE_NOTIFIER
#error "DW_FAKE_NOTIFIER names the fake notification service"
#endif
#ifndef DW_SCREENSHOT_DIR
#error "DW_SCREENSHOT_DIR names the folder for screenshots"
#endif

namespace dw::test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
    }
    // One line the child writes, without its line break.
    std::string line(std::chrono::milliseconds limit) {
        write.reset();
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{read.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[256];
            const ssize_t n = ::read(read.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
        else throw std::runtime_error("a desktop program did not start: " + text);
        return text;
    }
};

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void write_text(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    if (!write_file_atomic(path, text, {.durable = false, .mode = mode}))
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool has_window_manager(Display* x) {
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data);
    if (data) XFree(data);
    return status == Success && items == 1;
}

bool has_tray_host(Display* x) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

}  // namespace

DesktopSession& DesktopSession::get() {
    static DesktopSession session;
    return session;
}

DesktopSession::DesktopSession() {
    const auto& base = root();
    for (const char* dir : {"home", "data", "config", "cache", "runtime", "bin"}) std::filesystem::create_directories(base / dir);
    ::chmod((base / "runtime").c_str(), 0700);
    set("HOME", (base / "home").string());
    set("XDG_DATA_HOME", data_home().string());
    set("XDG_CONFIG_HOME", config_home().string());
    set("XDG_CACHE_HOME", (base / "cache").string());
    set("XDG_RUNTIME_DIR", runtime_dir().string());
    set("DUSKWATCH_DPAPI_DIR", (base / "dpapi").string());
    set("GDK_BACKEND", "x11");
    set("NO_AT_BRIDGE", "1");
    set("GSETTINGS_BACKEND", "memory");
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("DUSKWATCH_DESKTOP_SOCKET");

    // The default handler for outside addresses records them.
    const auto browser = base / "bin" / "fake-browser";
    write_text(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (base / "opened-urls").string() + "'\n", 0755);
    write_text(data_home() / "applications" / "dw-fake-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                   "x-scheme-handler/tel;\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* scheme : {"http", "https", "mailto", "tel"})
        defaults += std::string("x-scheme-handler/") + scheme + "=dw-fake-browser.desktop\n";
    write_text(config_home() / "mimeapps.list", defaults);

    const auto log = base / "desktop.log";
    {
        Pipe display;
        children_.emplace_back(ChildOptions{{"Xvfb", "-displayfd", std::to_string(display.write.get()), "-screen", "0",
                                             "1280x800x24", "-nolisten", "tcp", "-noreset"},
                                            {display.write.get()},
                                            log});
        set("DISPLAY", ":" + display.line(kStartLimit));
    }
    {
        Pipe address;
        children_.emplace_back(ChildOptions{
            {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(address.write.get())},
            {address.write.get()},
            log});
        set("DBUS_SESSION_BUS_ADDRESS", address.line(kStartLimit));
    }
    x_ = XOpenDisplay(nullptr);
    if (!x_) throw std::runtime_error("cannot open the test display");

    children_.emplace_back(ChildOptions{{"openbox", "--sm-disable"}, {}, log});
    if (!wait_until([&] { return has_window_manager(x_); }, kStartLimit))
        throw std::runtime_error("the window manager did not start");
    start_tray_host();
    start_notification_service();

    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("GTK does not start on the test display");
}

DesktopSession::~DesktopSession() {
    notifier_.reset();
    tray_host_.reset();
    if (x_) XCloseDisplay(x_);
    // Stopped in reverse order: the tray host and window manager before the display.
    while (!children_.empty()) children_.pop_back();
}

void DesktopSession::start_notification_service() {
    Pipe ready;
    notifier_ = std::make_unique<ChildProcess>(
        ChildOptions{{DW_FAKE_NOTIFIER, (root() / "notifications").string(), std::to_string(ready.write.get())},
                     {ready.write.get()},
                     root() / "desktop.log"});
    ready.line(kStartLimit);
}

void DesktopSession::stop_notification_service() { notifier_.reset(); }

void DesktopSession::start_tray_host() {
    tray_host_ = std::make_unique<ChildProcess>(
        ChildOptions{{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                      "--SetDockType", "true", "--transparent", "false"},
                     {},
                     root() / "desktop.log"});
    if (!wait_until([&] { return has_tray_host(x_); }, kStartLimit)) throw std::runtime_error("the tray host did not start");
}

void DesktopSession::stop_tray_host() {
    tray_host_.reset();
    wait_until([&] { return !has_tray_host(x_); }, kStartLimit);
}

std::vector<std::string> DesktopSession::notifications() const { return lines_of(root() / "notifications"); }

std::vector<std::string> DesktopSession::opened_urls() const { return lines_of(root() / "opened-urls"); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool run_loop_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the loop now and then, so a condition that no event signals is seen too.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = condition();
    while (!met && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = condition();
    }
    g_source_remove(tick);
    return met;
}

std::filesystem::path save_screenshot(const std::string& name, int x, int y, int width, int height) {
    const std::filesystem::path dir = DW_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const auto file = dir / (name + ".png");
    // A window's content arrives a few frames after it was drawn: take the picture once
    // two in a row, a tenth of a second apart, are the same.
    auto capture = [&] {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
        if (!shot) return std::string();
        std::string bytes(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(shot)), gdk_pixbuf_get_byte_length(shot));
        g_object_unref(shot);
        return bytes;
    };
    std::string last = capture();
    for (int i = 0; i < 50; ++i) {
        const auto next_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        run_loop_until([&] { return std::chrono::steady_clock::now() >= next_at; }, std::chrono::milliseconds(200));
        std::string now = capture();
        if (now == last) break;
        last = std::move(now);
    }
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!shot) return {};
    gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return file;
}

}  // namespace dw::test

// GTK, WebKit and the libraries under them keep caches for the life of the process,
// which the leak checker would report at exit; leaks of this project's code still count.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libgdk_pixbuf-2.0.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n"
           "leak:libayatana-appindicator3.so\n"
           "leak:libdbusmenu-glib.so\n"
           "leak:libnotify.so\n";
}
