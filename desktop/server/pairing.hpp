// Linking this computer to an account through the browser: the pair start, the polls of
// the pairing thread and what it does when the pairing is approved or ends.
//
// start_pairing (the shell) runs pairing_start_task, opens `pair_url`, stores the pending
// pairing and starts the pairing thread with PairingThreadInputs. The thread polls until
// the user approves in the browser (both credential parts are written, then the driver is
// asked to start, which tells the pages "session-connected"), the pairing ends on the
// server or passes its deadline ("pairing-expired"), or it is cancelled (silently).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/app/start_driver_if_linked.hpp"
#include "desktop/app/pending_pairing.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/pairing_clock.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

// How long a pairing is polled, from when its thread was prepared; the server's
// `expires_at` does not change it.
inline constexpr std::chrono::seconds kPairingLifetime{900};

// Reply of POST /v1/pair/start; all five members required.
struct PairStartResponse {
    std::string code;
    std::string poll_token;
    std::string pair_url;
    std::string expires_at;
    std::uint64_t poll_interval_secs = 0;
    bool operator==(const PairStartResponse&) const = default;
};
Expected<PairStartResponse, json::JsonError> read_pair_start_response(const json::Value& v);

// Reply of one GET /v1/pair/poll; absent and null are the same.
struct PairPollResponseWire {
    std::string status;
    std::optional<std::string> device_id;
    std::optional<std::string> device_token;
    std::optional<std::string> session_jwt;
    std::optional<std::string> refresh_token;
};
Expected<PairPollResponseWire, json::JsonError> read_pair_poll_response(const json::Value& v);

// What one poll yields.
struct PairPollStatus {
    struct Pending {
        bool operator==(const Pending&) const = default;
    };
    struct Approved {
        std::string device_id;
        std::string device_token;
        std::string session_jwt;
        std::string refresh_token;
        bool operator==(const Approved&) const = default;
    };
    struct Claimed {
        bool operator==(const Claimed&) const = default;
    };
    struct Expired {
        bool operator==(const Expired&) const = default;
    };
    using Variant = std::variant<Pending, Approved, Claimed, Expired>;
    Variant value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    bool operator==(const PairPollStatus&) const = default;
};

// {"platform":"windows","device_name":...,"app_version":...}
std::string pair_start_body(std::string_view device_name, std::string_view app_version);

// POST {base_url}/v1/pair/start with the given device name.
Expected<PairStartResponse, SyncError> pair_start(HttpClient& client, std::string_view base_url,
                                                  std::string_view device_name, std::string_view app_version);

// The pair start with its own API client and this computer's name. Blocking; no retry.
Expected<PairStartResponse, SyncError> pairing_start_task(std::string base_url, std::string app_version);

// One poll with the poll token: 401 is SyncError::Unauthorized; an approval lacking a
// credential is missing_credentials_error(); a status text other than the four is
// SyncError::Server 200 "unknown pairing status: {}".
Expected<PairPollStatus, SyncError> poll_pairing_status(HttpClient& client, std::string_view base_url,
                                                        std::string_view poll_token);

// max(poll_interval_secs, 1) seconds (kept within the pairing's lifetime, which a sleep
// never passes anyway).
std::chrono::seconds pairing_poll_interval(std::uint64_t poll_interval_secs);

// Everything the pairing thread takes over.
struct PairingThreadInputs {
    std::string base_url;  // the pair start's; stored into both credential parts
    std::string poll_token;
    std::filesystem::path data_dir;  // where credentials.json lives
    std::chrono::seconds poll_interval{1};
    // clock->now() + kPairingLifetime, read after the link was opened and the pending
    // pairing stored.
    PairingClock::time_point deadline{};
    std::shared_ptr<CancelFlag> cancelled;  // the pending pairing's own flag
    std::shared_ptr<PendingPairingSlot> pending_pairing;
    std::shared_ptr<AppHandle> app;
    StartDriverIfLinked start_driver_if_linked;  // empty: "session-connected" at once
    std::shared_ptr<PairingClock> clock;         // null: the steady clock
};

// The pairing thread's body: sleeps one interval (never past the deadline), then ends
// silently if cancelled, expires at the deadline, or polls and acts on the outcome;
// other poll failures are dropped and polled again. Nothing escapes it.
void pairing_poll_task(PairingThreadInputs inputs) noexcept;

// Runs pairing_poll_task on a plain detached thread. Raising the cancel flag wakes it.
// Fails only when the thread cannot be created.
Expected<void, std::string> start_pairing_thread(PairingThreadInputs inputs);

// Empties the pending-pairing slot when it still holds the pairing of `own` (a newer
// pairing stays in place and cancellable), without raising its flag. A poisoned slot is
// left as it is.
void clear_pending_pairing(PendingPairingSlot& slot, const std::shared_ptr<CancelFlag>& own);

// Clears the pending pairing (as above) and tells the pages "pairing-expired".
void expire_pairing(PendingPairingSlot& slot, const std::shared_ptr<CancelFlag>& own, AppHandle& app);

// After an approval: fetches the profile once (no renewal), writes the session part and
// then the device part (a failed write goes to standard error and the next step runs),
// clears the pending pairing and asks for the driver start.
void complete_pairing(HttpClient& client, const PairingThreadInputs& inputs, const PairPollStatus::Approved& approved);

// The driver start's completion callback after a pairing: "session-connected" to every
// page; a failure to emit is ignored.
void emit_session_connected(AppHandle& app);

}  // namespace dw
