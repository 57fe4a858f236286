#include "tests/support/fake_shell.hpp"

#include <fmt/format.h>

#include <future>
#include <utility>

namespace dw::test {

// --- FakeMainLoop ----------------------------------------------------------------------

FakeMainLoop::FakeMainLoop() : thread_([this] { run(); }) {}

FakeMainLoop::~FakeMainLoop() {
    stop();
    thread_.join();
}

bool FakeMainLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

bool FakeMainLoop::is_main_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

void FakeMainLoop::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
}

void FakeMainLoop::drain() {
    // Tasks may post more tasks: go round until a marker finds the queue empty behind it.
    for (;;) {
        std::promise<bool> done;
        auto empty_after = done.get_future();
        if (!post([&] {
                std::lock_guard lock(mutex_);
                done.set_value(queue_.empty());
            }))
            return;
        if (empty_after.get()) return;
    }
}

void FakeMainLoop::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

// --- FakeWindow ------------------------------------------------------------------------

FakeWindow::FakeWindow(FakeShell& shell, std::string label, PhysicalRect geometry, bool visible)
    : shell_(shell), label_(std::move(label)), geometry_(geometry), visible_(visible) {}

Expected<void, std::string> FakeWindow::check(const char* op, std::string detail) {
    const std::string name = label_ + "." + op;
    if (!shell_.loop_.is_main_thread()) {
        std::lock_guard lock(shell_.mutex_);
        shell_.off_main_.push_back(name);
    }
    return shell_.check(name, detail);
}

Expected<bool, std::string> FakeWindow::is_visible() {
    if (auto ok = check("is_visible"); !ok) return unexpected(ok.error());
    return visible();
}

Expected<void, std::string> FakeWindow::show() {
    if (auto ok = check("show"); !ok) return ok;
    set_visible(true);
    return {};
}

Expected<void, std::string> FakeWindow::hide() {
    if (auto ok = check("hide"); !ok) return ok;
    std::lock_guard lock(mutex_);
    visible_ = false;
    focused_ = false;
    return {};
}

Expected<void, std::string> FakeWindow::close() {
    if (auto ok = check("close"); !ok) return ok;
    {
        std::lock_guard lock(mutex_);
        visible_ = false;
        focused_ = false;
    }
    // Gone: the label is free for a new window (the last reference may be the map's).
    std::shared_ptr<FakeWindow> self;
    std::lock_guard lock(shell_.mutex_);
    if (auto found = shell_.windows_by_label_.find(label_); found != shell_.windows_by_label_.end()) {
        self = found->second;
        shell_.windows_by_label_.erase(found);
    }
    return {};
}

Expected<void, std::string> FakeWindow::set_focus() {
    if (auto ok = check("set_focus"); !ok) return ok;
    set_focused(true);
    return {};
}

Expected<PhysicalPosition, std::string> FakeWindow::outer_position() {
    if (auto ok = check("outer_position"); !ok) return unexpected(ok.error());
    return position();
}

Expected<PhysicalSize, std::string> FakeWindow::outer_size() {
    if (auto ok = check("outer_size"); !ok) return unexpected(ok.error());
    std::lock_guard lock(mutex_);
    return geometry_.size;
}

Expected<void, std::string> FakeWindow::set_position(PhysicalPosition p) {
    if (auto ok = check("set_position", fmt::format("{},{}", p.x, p.y)); !ok) return ok;
    std::lock_guard lock(mutex_);
    geometry_.position = p;
    return {};
}

Expected<void, std::string> FakeWindow::set_inner_size(LogicalSize size) {
    if (auto ok = check("set_inner_size", fmt::format("{}x{}", size.width, size.height)); !ok) return ok;
    std::lock_guard lock(mutex_);
    geometry_.size = {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    return {};
}

Expected<std::optional<Monitor>, std::string> FakeWindow::current_monitor() {
    if (auto ok = check("current_monitor"); !ok) return unexpected(ok.error());
    std::lock_guard lock(mutex_);
    return current_monitor_;
}

void FakeWindow::on_event(std::function<void(WindowEvent&)> handler) {
    shell_.record(label_ + ".on_event");
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool FakeWindow::visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}
bool FakeWindow::focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
}
PhysicalPosition FakeWindow::position() const {
    std::lock_guard lock(mutex_);
    return geometry_.position;
}
bool FakeWindow::has_handler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
}
void FakeWindow::set_visible(bool visible) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
}
void FakeWindow::set_focused(bool focused) {
    std::lock_guard lock(mutex_);
    focused_ = focused;
}
void FakeWindow::set_geometry(PhysicalRect geometry) {
    std::lock_guard lock(mutex_);
    geometry_ = geometry;
}
void FakeWindow::set_current_monitor(std::optional<Monitor> monitor) {
    std::lock_guard lock(mutex_);
    current_monitor_ = std::move(monitor);
}

bool FakeWindow::fire(WindowEvent::Kind kind) {
    bool prevented = false;
    shell_.on_main([&] {
        if (kind == WindowEvent::Kind::FocusLost) set_focused(false);
        if (kind == WindowEvent::Kind::Focused) set_focused(true);
        std::function<void(WindowEvent&)> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        WindowEvent event(kind);
        if (handler) handler(event);
        prevented = event.close_prevented();
    });
    return prevented;
}

// --- FakeShell -------------------------------------------------------------------------

FakeShell::FakeShell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

FakeShell::~FakeShell() { loop_.stop(); }

Expected<void, std::string> FakeShell::check(const std::string& op, const std::string& detail) const {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(detail.empty() ? op : op + " " + detail);
        if (auto f = failures_.find(op); f != failures_.end()) failure = f->second;
    }
    called_.notify_all();
    if (failure) return unexpected(*failure);
    return {};
}

void FakeShell::record(const std::string& text) const {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(text);
    }
    called_.notify_all();
}

bool FakeShell::wait_for_calls(const std::string& op_prefix, std::size_t n, std::chrono::seconds timeout) const {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& c : calls_)
            if (c.starts_with(op_prefix)) ++seen;
        return seen >= n;
    });
}

Expected<std::filesystem::path, std::string> FakeShell::app_data_dir() const {
    if (auto ok = check("data_dir"); !ok) return unexpected(ok.error());
    return data_dir_;
}

Expected<void, std::string> FakeShell::show_notification(std::string_view title, std::string_view body) {
    return check("notify", fmt::format("{}|{}", title, body));
}

Expected<void, std::string> FakeShell::emit_to_all_pages(std::string_view event, std::string_view payload_json) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = emit_hook_;
    }
    if (hook) hook(event);
    return check("emit", fmt::format("{} {}", event, payload_json));
}

void FakeShell::on_emit(std::function<void(std::string_view event)> hook) {
    std::lock_guard lock(mutex_);
    emit_hook_ = std::move(hook);
}

TrayIcon* FakeShell::tray_by_id(std::string_view id) {
    std::lock_guard lock(mutex_);
    return tray_options_ && tray_options_->id == id ? &tray_ : nullptr;
}

void FakeShell::on_main(const std::function<void()>& f) {
    auto done = call_on_main(loop_, f);
    if (!done) throw std::runtime_error("the fake's main loop has stopped");
}

void FakeShell::fail(const std::string& op, std::string text) {
    std::lock_guard lock(mutex_);
    failures_[op] = std::move(text);
}

void FakeShell::heal(const std::string& op) {
    std::lock_guard lock(mutex_);
    failures_.erase(op);
}

std::shared_ptr<FakeWindow> FakeShell::add_window(const std::string& label, PhysicalRect geometry, bool visible) {
    auto w = std::make_shared<FakeWindow>(*this, label, geometry, visible);
    std::lock_guard lock(mutex_);
    windows_by_label_[label] = w;
    return w;
}

std::shared_ptr<FakeWindow> FakeShell::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_by_label_.find(label);
    return found == windows_by_label_.end() ? nullptr : found->second;
}

void FakeShell::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitor_list_ = std::move(monitors);
}

void FakeShell::set_popup_focused(bool focused, std::string owner) {
    std::lock_guard lock(mutex_);
    popup_focused_ = focused;
    popup_owner_ = std::move(owner);
}

std::optional<TrayOptions> FakeShell::tray() const {
    std::lock_guard lock(mutex_);
    return tray_options_;
}

std::vector<MenuEntry> FakeShell::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

void FakeShell::tray_event(const TrayIconEvent& event) {
    auto options = tray();
    if (!options || !options->on_icon_event) throw std::runtime_error("no tray icon handler");
    on_main([&] { options->on_icon_event(event); });
}

void FakeShell::choose_menu_item(const std::string& id) {
    auto options = tray();
    if (!options || !options->on_menu_event) throw std::runtime_error("no tray menu handler");
    on_main([&] { options->on_menu_event(id); });
}

void FakeShell::set_autostart(bool enabled) {
    std::lock_guard lock(mutex_);
    autostart_on_ = enabled;
}

bool FakeShell::autostart_enabled() const {
    std::lock_guard lock(mutex_);
    return autostart_on_;
}

void FakeShell::set_autostart_overruled(bool overruled) {
    std::lock_guard lock(mutex_);
    autostart_overruled_ = overruled;
}

std::vector<std::string> FakeShell::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeShell::calls_of(const std::string& op_prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (c.starts_with(op_prefix)) out.push_back(c);
    return out;
}

void FakeShell::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::vector<std::string> FakeShell::off_main_calls() const {
    std::lock_guard lock(mutex_);
    return off_main_;
}

std::vector<WebviewWindowOptions> FakeShell::created_windows() const {
    std::lock_guard lock(mutex_);
    return created_;
}

std::string FakeShell::tray_title() const {
    std::lock_guard lock(mutex_);
    return tray_title_;
}

// --- The services ----------------------------------------------------------------------

std::shared_ptr<Window> FakeShell::WindowsRef::find(std::string_view label) {
    return s_.window(std::string(label));
}

Expected<std::shared_ptr<Window>, std::string> FakeShell::WindowsRef::create_webview_window(
    const WebviewWindowOptions& options) {
    if (!s_.loop_.is_main_thread()) {
        std::lock_guard lock(s_.mutex_);
        s_.off_main_.push_back("create_window");
    }
    if (auto ok = s_.check("create_window", options.label); !ok) return unexpected(ok.error());
    {
        std::lock_guard lock(s_.mutex_);
        if (s_.windows_by_label_.contains(options.label))
            return unexpected(fmt::format("a window labelled {} already exists", options.label));
        s_.created_.push_back(options);
    }
    auto w = s_.add_window(options.label,
                           {{0, 0},
                            {static_cast<std::uint32_t>(options.inner_size.width),
                             static_cast<std::uint32_t>(options.inner_size.height)}},
                           true);
    w->set_focused(true);
    return std::shared_ptr<Window>(w);
}

bool FakeShell::WindowsRef::focus_stays_with(std::string_view label) {
    std::lock_guard lock(s_.mutex_);
    for (const auto& [other, w] : s_.windows_by_label_)
        if (w->focused()) return other == label;
    return s_.popup_focused_ && (s_.popup_owner_.empty() || s_.popup_owner_ == label);
}

Expected<std::optional<Monitor>, std::string> FakeShell::MonitorsRef::monitor_from_point(double x, double y) {
    if (auto ok = s_.check("monitor_from_point", fmt::format("{},{}", x, y)); !ok) return unexpected(ok.error());
    std::lock_guard lock(s_.mutex_);
    for (const auto& m : s_.monitor_list_) {
        const double left = m.bounds.position.x, top = m.bounds.position.y;
        if (x >= left && x < left + m.bounds.size.width && y >= top && y < top + m.bounds.size.height) return m;
    }
    return std::optional<Monitor>();
}

namespace {
struct FakeImage final : TrayImage {};
struct FakeMenu final : TrayMenu {};
}  // namespace

Expected<std::shared_ptr<const TrayImage>, std::string> FakeShell::TraysRef::decode_png(
    std::span<const std::uint8_t> png) {
    if (auto ok = s_.check("decode_png", std::to_string(png.size())); !ok) return unexpected(ok.error());
    return std::shared_ptr<const TrayImage>(std::make_shared<FakeImage>());
}

Expected<std::shared_ptr<const TrayMenu>, std::string> FakeShell::TraysRef::create_menu(
    const std::vector<MenuEntry>& entries) {
    if (auto ok = s_.check("create_menu", std::to_string(entries.size())); !ok) return unexpected(ok.error());
    std::lock_guard lock(s_.mutex_);
    s_.menu_ = entries;
    return std::shared_ptr<const TrayMenu>(std::make_shared<FakeMenu>());
}

Expected<void, std::string> FakeShell::TraysRef::create_tray(TrayOptions options) {
    if (auto ok = s_.check("create_tray", options.id); !ok) return ok;
    std::lock_guard lock(s_.mutex_);
    s_.tray_title_ = options.title;
    s_.tray_options_ = std::move(options);
    return {};
}

Expected<void, std::string> FakeShell::TrayRef::set_title(std::string_view title) {
    if (auto ok = s_.check("tray.set_title", std::string(title)); !ok) return ok;
    std::lock_guard lock(s_.mutex_);
    s_.tray_title_ = title;
    return {};
}

Expected<bool, std::string> FakeShell::AutostartRef::is_enabled() {
    if (auto ok = s_.check("autostart.is_enabled"); !ok) return unexpected(ok.error());
    return s_.autostart_enabled();
}

Expected<void, std::string> FakeShell::AutostartRef::enable() {
    if (auto ok = s_.check("autostart.enable"); !ok) return ok;
    std::lock_guard lock(s_.mutex_);
    if (!s_.autostart_overruled_) s_.autostart_on_ = true;
    return {};
}

Expected<void, std::string> FakeShell::AutostartRef::disable() {
    if (auto ok = s_.check("autostart.disable"); !ok) return ok;
    s_.set_autostart(false);
    return {};
}

Expected<void, std::string> FakeShell::OpenerRef::open_url(std::string_view url) {
    return s_.check("open_url", std::string(url));
}

Expected<void, std::string> FakeShell::ProcessRef::request_exit(int code) {
    return s_.check("request_exit", std::to_string(code));
}

void FakeShell::ProcessRef::exit_now(int code) { s_.record("exit_now " + std::to_string(code)); }

Expected<void, std::string> FakeShell::ProcessRef::restart() { return s_.check("restart"); }

}  // namespace dw::test
