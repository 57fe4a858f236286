// A shell for tests: every platform service in memory, a main thread of its own, every
// call recorded (as "label.op args" texts), and any operation can be told to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/shell.hpp"

namespace dw::test {

class FakeShell;

// The fake's event loop: one thread running posted tasks in order.
class FakeMainLoop final : public MainThread {
public:
    FakeMainLoop();
    ~FakeMainLoop() override;
    bool post(std::function<void()> task) override;
    bool is_main_thread() const override;
    // Ends the loop: what is queued is dropped, later posts fail.
    void stop();
    // Waits until every task posted before this call (and what those posted) has run.
    void drain();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

class FakeWindow final : public Window {
public:
    FakeWindow(FakeShell& shell, std::string label, PhysicalRect geometry, bool visible);

    const std::string& label() const override { return label_; }
    Expected<bool, std::string> is_visible() override;
    Expected<void, std::string> show() override;
    Expected<void, std::string> hide() override;
    Expected<void, std::string> close() override;
    Expected<void, std::string> set_focus() override;
    Expected<PhysicalPosition, std::string> outer_position() override;
    Expected<PhysicalSize, std::string> outer_size() override;
    Expected<void, std::string> set_position(PhysicalPosition position) override;
    Expected<void, std::string> set_inner_size(LogicalSize size) override;
    Expected<std::optional<Monitor>, std::string> current_monitor() override;
    void on_event(std::function<void(WindowEvent&)> handler) override;

    // The test's view, without recording.
    bool visible() const;
    bool focused() const;
    PhysicalPosition position() const;
    bool has_handler() const;
    void set_visible(bool visible);
    void set_focused(bool focused);
    void set_geometry(PhysicalRect geometry);
    void set_current_monitor(std::optional<Monitor> monitor);
    // Delivers an event to the handler on the main thread and waits; true when the
    // handler refused a close.
    bool fire(WindowEvent::Kind kind);

private:
    friend class FakeShell;
    Expected<void, std::string> check(const char* op, std::string detail = {});

    FakeShell& shell_;
    std::string label_;
    mutable std::mutex mutex_;
    PhysicalRect geometry_;
    bool visible_ = false;
    bool focused_ = false;
    std::optional<Monitor> current_monitor_;
    std::function<void(WindowEvent&)> handler_;
};

class FakeShell final : public Shell {
public:
    explicit FakeShell(std::filesystem::path data_dir);
    ~FakeShell() override;

    // --- Shell -----------------------------------------------------------------------
    Expected<std::filesystem::path, std::string> app_data_dir() const override;
    Expected<void, std::string> show_notification(std::string_view title, std::string_view body) override;
    Expected<void, std::string> emit_to_all_pages(std::string_view event, std::string_view payload_json) override;
    TrayIcon* tray_by_id(std::string_view id) override;
    MainThread& main_thread() override { return loop_; }
    WindowManager& windows() override { return windows_; }
    Monitors& monitors() override { return monitors_; }
    TrayHost& trays() override { return trays_; }
    Autostart& autostart() override { return autostart_; }
    UrlOpener& url_opener() override { return opener_; }
    ProcessControl& process() override { return process_; }

    // --- The test's controls ---------------------------------------------------------
    FakeMainLoop& loop() { return loop_; }
    // Runs `f` on the main thread and waits for it.
    void on_main(const std::function<void()>& f);

    // Makes `op` fail with `text` from now on ("autostart.enable", "main.show",
    // "create_tray", "data_dir", ...), or succeed again.
    void fail(const std::string& op, std::string text = "refused by the fake");
    void heal(const std::string& op);

    std::shared_ptr<FakeWindow> add_window(const std::string& label, PhysicalRect geometry = {{0, 0}, {320, 480}},
                                           bool visible = false);
    std::shared_ptr<FakeWindow> window(const std::string& label) const;
    void set_monitors(std::vector<Monitor> monitors);
    // A surface of the program other than its windows has the focus: a select list of the
    // window `owner`, or with no owner the tray's menu.
    void set_popup_focused(bool focused, std::string owner = {});

    // The tray as setup_app made it; none before.
    std::optional<TrayOptions> tray() const;
    std::vector<MenuEntry> menu() const;
    // Delivers a tray or menu event on the main thread and waits.
    void tray_event(const TrayIconEvent& event);
    void choose_menu_item(const std::string& id);

    void set_autostart(bool enabled);
    bool autostart_enabled() const;
    // The system keeps start at login off whatever is asked (enable succeeds, reads false).
    void set_autostart_overruled(bool overruled);

    // Every call in order, as "op detail" texts; those of one kind.
    std::vector<std::string> calls() const;
    std::vector<std::string> calls_of(const std::string& op_prefix) const;
    void clear_calls();
    // Waits until `n` calls starting with `op_prefix` were made; false after `timeout`.
    bool wait_for_calls(const std::string& op_prefix, std::size_t n = 1,
                        std::chrono::seconds timeout = std::chrono::seconds(30)) const;
    // Window calls made off the main thread (each a mistake of the caller).
    std::vector<std::string> off_main_calls() const;
    // Created web-view windows, in order.
    std::vector<WebviewWindowOptions> created_windows() const;
    std::string tray_title() const;
    // Runs on the emitting thread for every event sent to the pages, before it is recorded.
    void on_emit(std::function<void(std::string_view event)> hook);

private:
    friend class FakeWindow;

    Expected<void, std::string> check(const std::string& op, const std::string& detail = {}) const;
    void record(const std::string& text) const;

    std::filesystem::path data_dir_;
    mutable std::mutex mutex_;
    mutable std::condition_variable called_;
    mutable std::vector<std::string> calls_;
    mutable std::vector<std::string> off_main_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_by_label_;
    std::vector<WebviewWindowOptions> created_;
    std::vector<Monitor> monitor_list_;
    bool popup_focused_ = false;
    std::string popup_owner_;
    std::optional<TrayOptions> tray_options_;
    std::vector<MenuEntry> menu_;
    std::string tray_title_;
    bool autostart_on_ = false;
    bool autostart_overruled_ = false;
    std::function<void(std::string_view)> emit_hook_;

    class WindowsRef final : public WindowManager {
    public:
        explicit WindowsRef(FakeShell& s) : s_(s) {}
        std::shared_ptr<Window> find(std::string_view label) override;
        Expected<std::shared_ptr<Window>, std::string> create_webview_window(const WebviewWindowOptions& options) override;
        bool focus_stays_with(std::string_view label) override;

    private:
        FakeShell& s_;
    } windows_{*this};
    class MonitorsRef final : public Monitors {
    public:
        explicit MonitorsRef(FakeShell& s) : s_(s) {}
        Expected<std::optional<Monitor>, std::string> monitor_from_point(double x, double y) override;

    private:
        FakeShell& s_;
    } monitors_{*this};
    class TraysRef final : public TrayHost {
    public:
        explicit TraysRef(FakeShell& s) : s_(s) {}
        Expected<std::shared_ptr<const TrayImage>, std::string> decode_png(std::span<const std::uint8_t> png) override;
        Expected<std::shared_ptr<const TrayMenu>, std::string> create_menu(const std::vector<MenuEntry>& entries) override;
        Expected<void, std::string> create_tray(TrayOptions options) override;

    private:
        FakeShell& s_;
    } trays_{*this};
    class AutostartRef final : public Autostart {
    public:
        explicit AutostartRef(FakeShell& s) : s_(s) {}
        Expected<bool, std::string> is_enabled() override;
        Expected<void, std::string> enable() override;
        Expected<void, std::string> disable() override;

    private:
        FakeShell& s_;
    } autostart_{*this};
    class OpenerRef final : public UrlOpener {
    public:
        explicit OpenerRef(FakeShell& s) : s_(s) {}
        Expected<void, std::string> open_url(std::string_view url) override;

    private:
        FakeShell& s_;
    } opener_{*this};
    class ProcessRef final : public ProcessControl {
    public:
        explicit ProcessRef(FakeShell& s) : s_(s) {}
        Expected<void, std::string> request_exit(int code) override;
        void exit_now(int code) override;
        Expected<void, std::string> restart() override;

    private:
        FakeShell& s_;
    } process_{*this};
    class TrayRef final : public TrayIcon {
    public:
        explicit TrayRef(FakeShell& s) : s_(s) {}
        Expected<void, std::string> set_title(std::string_view title) override;

    private:
        FakeShell& s_;
    } tray_{*this};

    // Last: its thread runs tasks that use everything above.
    FakeMainLoop loop_;
};

}  // namespace dw::test
