// The account and pairing commands: the browser sign-in (start, reopen, cancel),
// sign-out, the wall settings and the pages' outside links.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/config.hpp"
#include "core/diagnostic_text.hpp"
#include "core/files.hpp"
#include "core/json_write.hpp"
#include "core/product.hpp"
#include "desktop/driver/shutdown.hpp"
#include "desktop/server/account_end.hpp"
#include "desktop/server/base_url.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/device_removal.hpp"
#include "desktop/server/pairing.hpp"
#include "desktop/server/profile.hpp"
#include "desktop/server/upload.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/app_data_dir.hpp"
#include "desktop/shell/driver_access.hpp"
#include "desktop/shell/setup_app.hpp"
#include "desktop/server/url_rules.hpp"

namespace dw::commands {

namespace {

// Takes the pending pairing out of the slot and tells its thread to stop.
void cancel_pending(std::optional<PendingPairing>& slot) {
    if (slot) slot->cancelled->raise();
    slot.reset();
}

void diagnostic(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// config.json's usage switch; off when the file cannot be read.
bool signout_usage_tracking_on(const std::filesystem::path& dir) {
    auto text = read_file(dir / CONFIG_FILE_NAME);
    if (!text) return false;
    auto config = parse_config(*text);
    return config && config->usage_tracking_enabled;
}

// `has_session` follows credentials.json: a linked computer whose driver is still starting
// (or waiting on a locked events.db) is never shown signed out. A file that exists but
// cannot be read says so in `link_error`, so that the pages do not offer a pairing as if
// there were no link.
std::string wall_settings_json(const CredentialsRead& read) {
    const bool linked = read.record && read.record->session && read.record->device;
    const SessionCreds* session = linked ? &*read.record->session : nullptr;
    json::Ordered j = json::Ordered::object();
    j["has_session"] = linked;
    if (session && session->handle) j["handle"] = *session->handle;
    else j["handle"] = nullptr;
    j["wall_rest_opt_in"] = session ? session->wall_rest_opt_in : false;
    if (read.unreadable) j["link_error"] = std::string(CREDENTIALS_FILE) + " could not be read: " + one_line(*read.unreadable);
    else j["link_error"] = nullptr;
    return json::dump_compact(j);
}

}  // namespace

CommandResult get_wall_settings(Application& app, const CommandArgs&) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    auto dir = app_data_dir(app.shell());
    if (!dir) return wall_settings_json({});
    return wall_settings_json(read_all_creds(*dir / CREDENTIALS_FILE));
}

CommandResult open_wall_url(Application& app, const CommandArgs& args) {
    auto url = args.text("url");
    if (!url) return unexpected(url.error());
    if (!is_allowed_web_url(*url)) return unexpected(std::string("Failed to open URL: ") + ADDRESS_NOT_ALLOWED_TEXT);
    if (auto opened = app.shell().url_opener().open_url(*url); !opened)
        return unexpected("Failed to open URL: " + opened.error());
    return std::string(kNull);
}

CommandResult start_pairing(Application& app, const CommandArgs&) {
    auto managed = managed_state(app);
    if (!managed) return unexpected(std::move(managed).error());
    const std::shared_ptr<AppState> state = *managed;

    // A sign-in already waiting is replaced, never refused.
    if (auto cleared = state->pending_pairing.with(cancel_pending); !cleared) return unexpected(lock_error(cleared.error()));

    auto dir = app_data_dir(app.shell());
    if (!dir) return unexpected(std::move(dir).error());
    const std::string base_url = resolve_api_base_url(*dir);
    auto started = app.runtime().run_blocking(
        [base_url, version = std::string(kAppVersion)] { return pairing_start_task(base_url, version); });
    if (!started) return unexpected("Task join error: " + started.error());
    if (!*started) return unexpected("Couldn't start sign-in: " + fmt_sync_error(started->error()));
    const PairStartResponse ticket = std::move(started->value());

    // The link comes from the server: only a web page of it is opened.
    if (!is_allowed_pair_url(ticket.pair_url, app.options().release_build))
        return unexpected(std::string("Failed to open pairing URL: ") + ADDRESS_NOT_ALLOWED_TEXT);
    if (auto opened = app.shell().url_opener().open_url(ticket.pair_url); !opened)
        return unexpected("Failed to open pairing URL: " + opened.error());

    PendingPairing pending{ticket.pair_url};
    auto stored = state->pending_pairing.with([&](std::optional<PendingPairing>& slot) {
        cancel_pending(slot);  // another start_pairing overlapped this one
        slot = pending;
    });
    if (!stored) return unexpected(lock_error(stored.error()));

    PairingThreadInputs inputs;
    inputs.base_url = base_url;
    inputs.poll_token = ticket.poll_token;
    inputs.data_dir = *dir;
    inputs.poll_interval = pairing_poll_interval(ticket.poll_interval_secs);
    inputs.clock = app.options().pairing_clock ? app.options().pairing_clock : steady_pairing_clock();
    inputs.deadline = inputs.clock->now() + kPairingLifetime;
    inputs.cancelled = pending.cancelled;
    inputs.pending_pairing = std::shared_ptr<PendingPairingSlot>(state, &state->pending_pairing);
    inputs.app = app.shell_handle();
    inputs.start_driver_if_linked =
        bind_start_driver_if_linked(app.driver_setup(state), app.options().receiver_return_wait);
    if (auto thread = start_pairing_thread(std::move(inputs)); !thread) {
        clear_pending_pairing(state->pending_pairing, pending.cancelled);
        return unexpected("Couldn't start sign-in: " + thread.error());
    }

    json::Ordered j = json::Ordered::object();
    j["pair_url"] = ticket.pair_url;
    return json::dump_compact(j);
}

CommandResult open_pairing_url_again(Application& app, const CommandArgs&) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    auto url = (*state)->pending_pairing.with([](std::optional<PendingPairing>& slot) -> std::optional<std::string> {
        if (!slot) return std::nullopt;
        return slot->pair_url;
    });
    if (!url) return unexpected(lock_error(url.error()));
    if (!*url) return unexpected(std::string("No pairing in progress"));
    if (auto opened = app.shell().url_opener().open_url(**url); !opened)
        return unexpected("Failed to open URL: " + opened.error());
    return std::string(kNull);
}

CommandResult cancel_pairing(Application& app, const CommandArgs&) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    if (auto cleared = (*state)->pending_pairing.with(cancel_pending); !cleared)
        return unexpected(lock_error(cleared.error()));
    return std::string(kNull);
}

CommandResult sign_out(Application& app, const CommandArgs&) {
    auto managed = managed_state(app);
    if (!managed) return unexpected(std::move(managed).error());
    AppState& state = **managed;

    // The handle comes out first: the wait for the stop holds no lock.
    auto taken = state.driver.with([](std::optional<DriverHandle>& slot) { return std::exchange(slot, std::nullopt); });
    if (!taken) return unexpected(lock_error(taken.error()));
    if (std::optional<DriverHandle> handle = std::move(*taken)) {
        state.receiver_returning = true;
        auto receiver = requester_of(*handle, app.options().driver_reply_wait).stop();
        handle.reset();
        if (!receiver) {
            diagnostic("Failed to stop driver during sign-out: " + one_line(receiver.error()));
            // A driver that was too slow still hands the receiver back when it takes the stop.
            if (receiver.error() == DRIVER_NOT_RUNNING_TEXT) no_receiver_returning(state);
        } else {
            // The next approved pairing starts a new driver with it.
            return_receiver(state, std::move(*receiver));
        }
    }

    auto dir = app_data_dir(app.shell());
    if (!dir) return unexpected(std::move(dir).error());
    const auto path = *dir / CREDENTIALS_FILE;
    const auto all = load_all_creds(path);
    // What the driver recorded last (a fall in the minute before) goes to the account that
    // leaves, in one bounded upload as at shutdown; tokens that cannot be unsealed send nothing.
    if (all && all->device && !all->device->unseal_error) {
        const bool usage = all->session.has_value() && signout_usage_tracking_on(*dir);
        auto waited = app.runtime().run_blocking([dir = *dir, device = *all->device, usage,
                                                  wait = app.options().last_upload_wait] {
            last_upload_before_sign_out(dir, device, usage, wait);
            return true;
        });
        if (!waited) diagnostic("Last upload before sign-out task join error: " + one_line(waited.error()));
    }
    // Tokens that cannot be unsealed are never sent; the sign-out goes on without the removal.
    auto removal = all ? device_removal_for(*all) : unexpected(std::string("not linked"));
    if (removal) {
        auto revoked = app.runtime().run_blocking([removal = std::move(*removal)] { return revoke_device_task(removal); });
        if (!revoked) diagnostic("Best-effort device unlink task join error: " + one_line(revoked.error()));
        else if (!*revoked) diagnostic("Best-effort device unlink failed: " + one_line(fmt_sync_error(revoked->error())));
    } else if (all && all->session && all->device) {
        diagnostic("Best-effort device unlink skipped: " + one_line(removal.error()));
    }
    if (auto deleted = delete_credentials(path); !deleted) return unexpected("Failed to sign out: " + deleted.error());
    // The settings sync state and whatever the upload did not send belong to the account
    // just left: a pairing to another takes its settings and sends none of this.
    if (auto ended = end_account_state(*dir); !ended) diagnostic("sign-out: " + one_line(ended.error()));
    // A failed start belonged to the link just removed: a signed-out computer shows the sign-in.
    (void)state.start_failure.with([](std::optional<std::string>& slot) { slot.reset(); });
    close_reports(app);
    return std::string(kNull);
}

CommandResult update_wall_rest_opt_in(Application& app, const CommandArgs& args) {
    auto opt_in = args.boolean("optIn");
    if (!opt_in) return unexpected(opt_in.error());
    auto dir = app_data_dir(app.shell());
    if (!dir) return unexpected(std::move(dir).error());
    auto saved = app.runtime().run_blocking([dir = *dir, value = *opt_in] { return save_wall_rest_opt_in_task(dir, value); });
    if (!saved) return unexpected("Task join error: " + saved.error());
    if (!*saved) return unexpected(std::move(*saved).error());
    return std::string(kNull);
}

}  // namespace dw::commands
