#include "tests/gtk/support/gtk_shell_fixture.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "gtk/gobject_ptr.hpp"
#include "ui/native/app_context.hpp"
#include "ui/native/bridge_shim.hpp"
#include "ui/native/page_response.hpp"
#include "ui/native/page_table.hpp"

namespace dw::test {

const char* const kErrorCapture = R"JS(
(() => {
  const errors = [];
  Object.defineProperty(window, '__testErrors', { value: errors });
  const record = (what) => errors.push(String(what && what.message ? what.message : what));
  const original = console.error.bind(console);
  console.error = (...args) => { record(args.map(String).join(' ')); original(...args); };
  window.addEventListener('error', (e) => record(e.message || e));
  window.addEventListener('unhandledrejection', (e) => record(e.reason));
})();
)JS";


namespace {

struct PageRun {
    bool done = false;
    std::string result;
};

void page_run_finished(GObject* source, GAsyncResult* result, gpointer data) {
    // The run's state is shared with the waiting test, which may have given up.
    std::unique_ptr<std::shared_ptr<PageRun>> owner(static_cast<std::shared_ptr<PageRun>*>(data));
    PageRun& run = **owner;
    GError* raw = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
    gtk::GErrorPtr error(raw);
    if (!value) {
        run.result = "error: " + gtk::error_text(error.get());
    } else {
        gtk::GCharPtr json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
        run.result = json ? json.get() : "undefined";
        g_object_unref(value);
    }
    run.done = true;
}

const char* extension_type(const std::string& path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    return "application/octet-stream";
}

}  // namespace

std::string run_in_page(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit) {
    auto run = std::make_shared<PageRun>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   page_run_finished,
                                                   std::make_unique<std::shared_ptr<PageRun>>(run).release());
    if (!run_loop_until([&] { return run->done; }, limit)) return "error: the page did not answer in time";
    return run->result;
}

bool wait_loaded(WebKitWebView* view, std::chrono::milliseconds limit) {
    return run_loop_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, limit);
}

std::optional<TrayRect> settled_tray_rect(gtk::GtkTray& tray) {
    std::optional<TrayRect> last;
    auto since = std::chrono::steady_clock::now();
    const bool settled = run_loop_until([&] {
        auto now = tray.in_tray() ? tray.rect() : std::nullopt;
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
        return last && last->width >= 16 && std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
    }, kPageLimit);
    return settled ? last : std::nullopt;
}

void screenshot_window(const std::string& name, GtkWindow* window) {
    // What the page drew reaches the screen a frame or two after it was drawn.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && WEBKIT_IS_WEB_VIEW(child))
        run_in_page(WEBKIT_WEB_VIEW(child),
                    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;");
    run_loop_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    save_screenshot(name, frame.x, frame.y, frame.width, frame.height);
}

GtkShellTest::GtkShellTest(std::chrono::milliseconds tray_host_wait, std::string update_key,
                           std::optional<gtk::DisplayOffer> display)
    : desktop(DesktopSession::get()) {
    auto started = testpeer::Peer::start();
    if (!started) throw std::runtime_error("the test peer does not start: " + started.error());
    peer = std::move(*started);

    gtk::GtkShellOptions options;
    options.version = "0.1.7";
    options.data_dir = data.path();
    options.launch = {"/bin/true", {"/bin/true"}};
    options.autostart_args = {"--autostart"};
    options.autostart_entry = desktop.config_home() / "autostart" / "example.duskwatch.desktop";
    options.runtime_dir = desktop.runtime_dir() / "example.duskwatch";
    options.pages = [this](std::string_view path) {
        ui::PageResponse response;
        if (auto it = pages.find(std::string(path)); it != pages.end()) {
            response.status = 200;
            response.body = it->second;
            response.headers.emplace_back("Content-Type", extension_type(it->first));
        }
        response.headers.emplace_back("Content-Security-Policy", ui::kPagePolicy);
        return response;
    };
    options.page_script = [](std::string_view label) { return std::string(kErrorCapture) + ui::bridge_shim_script(label); };
    options.end_loop = [this](int code) { exit_requested = code; };
    options.tray_host_wait = tray_host_wait;
    options.display = display;
    const auto program = ui::build_app_context(ui::embedded_page_assets()).config;
    options.updater.endpoint = program.updater.endpoints.at(0);
    options.updater.public_key = update_key.empty() ? program.updater.public_key : std::move(update_key);
    options.updater.target.current_version = "0.1.7";
    options.updater.executable = program_file();
    options.updater.api_base_url = [url = peer->base_url()] { return url; };
    shell = std::make_unique<gtk::GtkShell>(std::move(options));
    shell->set_command_handler([this](CommandCall call) {
        calls.push_back({call.command, call.args_json, call.window_label});
        if (call.command == "echo")
            return call.reply.ok(nlohmann::json{{"label", call.window_label}, {"args", nlohmann::json::parse(call.args_json)}}.dump());
        call.reply.fail("Command " + call.command + " not found");
    });
}

GtkShellTest::~GtkShellTest() {
    shell.reset();
    // Let GTK finish the windows' destruction.
    run_loop_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
}

std::shared_ptr<gtk::WebWindow> GtkShellTest::open(const std::string& label, const std::string& page, bool visible) {
    gtk::WebWindowConfig config;
    config.label = label;
    config.page = page;
    config.title = label;
    config.inner_size = {480, 360};
    config.visible = visible;
    if (label == "main") {
        // Shaped as the popover.
        config.inner_size = {320, 480};
        config.min_inner_size = LogicalSize{320, 200};
        config.resizable = false;
        config.decorations = false;
        config.transparent = true;
        config.always_on_top = true;
        config.skip_taskbar = true;
    }
    auto window = shell->gtk_windows().create(config);
    if (!window) {
        ADD_FAILURE() << window.error();
        return nullptr;
    }
    EXPECT_TRUE(wait_loaded((*window)->view())) << "the page " << page << " did not load";
    return *window;
}

}  // namespace dw::test
