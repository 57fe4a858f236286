// End of the Windows session: agent_stopped and one last event upload on its own thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/channel.hpp"
#include "core/time.hpp"
#include "desktop/server/credentials.hpp"
#include "windows/platform_clock.hpp"

namespace dw {

struct DriverState;

// The shutdown thread's "finished" message.
struct ShutdownDone {};
using ShutdownDoneReceiver = Receiver<ShutdownDone>;

// How long the driver waits for the last upload (on the monotonic clock).
inline constexpr std::chrono::seconds kShutdownUploadWait{2};

// The driver's wait: until the completion message, the channel's end or
// kShutdownUploadWait, whichever comes first.
void wait_for_shutdown_upload(ShutdownDoneReceiver& done);

// How the driver waits for the shutdown thread; empty: wait_for_shutdown_upload. Tests
// keep the receiver afterwards to see when the thread is done.
using ShutdownWait = std::function<void(ShutdownDoneReceiver&)>;

// For every SessionEnding message, paused or not; the loop carries on afterwards. Writes
// agent_stopped first, then, with a device part stored, starts "dw-shutdown-sync" and
// waits for it as above. Every failure is silent.
void handle_os_shutdown(DriverState& s, Instant now);

// What the shutdown thread gets: owned copies only, since it may outlive the driver.
struct ShutdownUpload {
    std::filesystem::path db_path;
    StoredCredentials device;
    Sender<ShutdownDone> done;
    PlatformClock clock;  // for the connection's reads; it holds no state
    // After the events, the usage hours that have ended (a sign-out's last upload).
    bool usage = false;
    const char* thread_name = "dw-shutdown-sync";
};

// The thread's body: its own connection and client, one batch of unsynced events (and with
// `usage`, after a successful one, one of usage hours), then the completion message. The
// result of the upload is not looked at.
void shutdown_upload_thread(ShutdownUpload job);

// A sign-out's last upload for the account that leaves, as at shutdown: the same body on
// the thread "dw-signout-sync", waited for at most `wait` on the monotonic clock, then let
// go; whatever it has not sent by then stays in the log (the sign-out sets it apart).
void last_upload_before_sign_out(const std::filesystem::path& data_dir, const StoredCredentials& device, bool usage,
                                 std::chrono::milliseconds wait = kShutdownUploadWait);

}  // namespace dw
