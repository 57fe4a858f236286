#include "desktop/driver/shutdown.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "core/event_log.hpp"
#include "core/unicode.hpp"
#include "core/utf8_path.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "desktop/driver/sealed_tokens.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/upload.hpp"
#include "winapi/processes.hpp"
#include "windows/thread_name.hpp"
#include "windows/unique_handle.hpp"

namespace dw {

namespace {

DWORD WINAPI shutdown_thread_proc(LPVOID parameter) {
    std::unique_ptr<ShutdownUpload> job(static_cast<ShutdownUpload*>(parameter));
    try {
        name_this_thread(job->thread_name);
        shutdown_upload_thread(std::move(*job));
    } catch (...) {
        // Nothing may escape the thread; the completion sender goes with `job`, which
        // ends the driver's wait all the same.
    }
    return 0;
}

}  // namespace

void shutdown_upload_thread(ShutdownUpload job) {
    if (is_valid_utf8(path_to_utf8(job.db_path))) {
        if (auto log = open_event_log(job.db_path, [clock = job.clock] { return clock.now_utc(); })) {
            HttpClient client = api_client();
            auto sent = upload_pending_events(client, job.device, *log);
            if (sent && job.usage) (void)upload_usage_buckets(client, job.device, *log);
        }
    }
    job.done.send(ShutdownDone{});
}

void wait_for_shutdown_upload(ShutdownDoneReceiver& done) { (void)done.recv_for(kShutdownUploadWait); }

namespace {

// Starts the thread with `job`; none when it cannot be started.
std::optional<ShutdownDoneReceiver> start_last_upload(ShutdownUpload job) {
    auto [done_tx, done_rx] = make_channel<ShutdownDone>();
    job.done = std::move(done_tx);
    auto owned = std::make_unique<ShutdownUpload>(std::move(job));
    const HANDLE thread = CreateThread(nullptr, 0, shutdown_thread_proc, owned.get(), 0, nullptr);
    if (!thread) return std::nullopt;
    owned.release();  // the thread owns it now
    // Closed without joining: a thread still uploading goes on by itself.
    const UniqueHandle handle(thread);
    return std::move(done_rx);
}

}  // namespace

void last_upload_before_sign_out(const std::filesystem::path& data_dir, const StoredCredentials& device, bool usage,
                                 std::chrono::milliseconds wait) {
    ShutdownUpload job{data_dir / "events.db", device, {}, PlatformClock{}};
    job.usage = usage;
    job.thread_name = "dw-signout-sync";
    if (auto done = start_last_upload(std::move(job))) (void)done->recv_for(wait);
}

void handle_os_shutdown(DriverState& s, Instant now) {
    const std::string_view zone = driver_zone(s)->name();
    record_event(s, "agent_stopped", now, zone, json::Sorted{{"reason", "os_shutdown"}});

    const auto creds = load_all_creds(s.data_dir / CREDENTIALS_FILE);
    if (!creds || !creds->device) return;  // nobody to upload for
    if (!tokens_usable(s, creds->device->unseal_error)) return;

    auto done_rx = start_last_upload(ShutdownUpload{s.data_dir / "events.db", *creds->device, {}, s.clock});
    if (!done_rx) return;
    if (s.shutdown_wait)
        s.shutdown_wait(*done_rx);
    else
        wait_for_shutdown_upload(*done_rx);
}

}  // namespace dw
