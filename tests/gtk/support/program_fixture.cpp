#include "tests/gtk/support/program_fixture.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <utility>

#include "desktop/driver/driver_requester.hpp"
#include "desktop/server/credentials.hpp"
#include "tests/gtk/support/gtk_shell_fixture.hpp"
#include "ui/native/bridge_shim.hpp"
#include "ui/native/context_builder_thread.hpp"
#include "ui/native/page_table.hpp"
#include "winapi/session.hpp"
#include "winapi/simulator.hpp"

#ifndef DW_DUSKWATCH
#error "DW_DUSKWATCH names the program's executable"
#endif

namespace dw::test {

ProgramTest::ProgramTest() : desktop(DesktopSession::get()) {
    // The driver's clock reads today's noon in UTC, far from the curfew and its reminders:
    // nothing the driver does by itself (a reminder that marks the notification prompt, a
    // night that starts) changes what a test reads, whatever the host's hour and zone.
    const auto simulated = sim::Desktop::view(sim::detail::current_session());
    simulated->set_zone(std::string_view("UTC"));
    simulated->set_wall(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) + std::chrono::hours(12));
    auto started = testpeer::Peer::start();
    if (!started) throw std::runtime_error("the test peer does not start: " + started.error());
    peer = std::move(*started);
}

ProgramTest::~ProgramTest() {
    if (program) {
        // The driver stops between two passes, as at sign-out, before its shell goes.
        if (auto state = program->app().state()) {
            std::optional<DriverHandle> handle;
            (void)state->driver.with([&](std::optional<DriverHandle>& slot) { handle = std::exchange(slot, std::nullopt); });
            if (handle) (void)DriverRequester(handle->commands.clone()).stop();
        }
        // The shell's windows go on this thread: wait until the driver's thread, ending,
        // has let go of the shell.
        const auto& shell = program->app().shell_handle();
        EXPECT_TRUE(wait_until([&] { return shell.use_count() <= 2; }, kPageLimit)) << "the shell is still held";
        program.reset();
    }
    run_loop_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
}

void ProgramTest::link() {
    auto linked = peer->create_linked_account();
    ASSERT_TRUE(linked) << linked.error();
    const std::string url = peer->base_url();
    StoredAllCreds all{SessionCreds{linked->session.session_jwt, linked->session.refresh_token, url, std::nullopt, false,
                                    0, std::nullopt},
                       StoredCredentials{linked->device.device_id, linked->device.device_token, url}};
    ASSERT_TRUE(save_all_creds(data.path() / CREDENTIALS_FILE, all));
}

void ProgramTest::start() {
    auto context = ui::build_context_on_builder_thread(ui::embedded_page_assets());
    ASSERT_TRUE(context) << context.error().message;
    gtk::ProgramOptions options;
    options.data_dir = data.path();
    options.launch = {DW_DUSKWATCH, {DW_DUSKWATCH}};
    options.page_script = [](std::string_view label) { return std::string(kErrorCapture) + ui::bridge_shim_script(label); };
    options.end_loop = [this](int code) { exit_requested = code; };
    program = std::make_unique<gtk::Program>(std::move(options), std::move(*context));
    // As the entry does: on the running loop.
    struct Start {
        gtk::Program* program;
        std::optional<Expected<void, std::string>> result;
    } run{program.get(), std::nullopt};
    const guint source = g_idle_add(
        [](gpointer data) -> gboolean {
            auto& start = *static_cast<Start*>(data);
            start.result = start.program->start();
            return G_SOURCE_REMOVE;
        },
        &run);
    if (!run_loop_until([&] { return run.result.has_value(); }, kPageLimit)) {
        g_source_remove(source);
        FAIL() << "the main loop did not run the start";
    }
    ASSERT_TRUE(*run.result) << run.result->error();
}

gtk::GtkTray* ProgramTest::tray() { return program ? program->shell().gtk_trays().find("main-tray") : nullptr; }

std::shared_ptr<gtk::WebWindow> ProgramTest::window(const std::string& label) {
    return program ? program->shell().gtk_windows().find_web(label) : nullptr;
}

void ProgramTest::choose(const std::string& menu_label) {
    gtk::GtkTray* icon = tray();
    ASSERT_TRUE(icon);
    GList* items = gtk_container_get_children(GTK_CONTAINER(icon->menu()));
    GtkMenuItem* chosen = nullptr;
    for (GList* it = items; it; it = it->next)
        if (GTK_IS_MENU_ITEM(it->data) && !GTK_IS_SEPARATOR_MENU_ITEM(it->data) &&
            menu_label == gtk_menu_item_get_label(GTK_MENU_ITEM(it->data)))
            chosen = GTK_MENU_ITEM(it->data);
    g_list_free(items);
    ASSERT_TRUE(chosen) << "no menu item " << menu_label;
    gtk_menu_item_activate(chosen);
}

}  // namespace dw::test
