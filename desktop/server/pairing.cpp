#include "desktop/server/pairing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <thread>

#include "core/diagnostic_text.hpp"
#include "core/json_record.hpp"
#include "core/json_write.hpp"
#include "desktop/server/account_end.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/header_text.hpp"
#include "desktop/server/profile.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"
#include "windows/device_name.hpp"

namespace dw {

namespace {

using json::JsonError;
using json::Value;
using Err = std::optional<JsonError>;

constexpr std::array<std::string_view, 5> kStartFields{"code", "poll_token", "pair_url", "expires_at",
                                                       "poll_interval_secs"};
constexpr std::array<std::string_view, 5> kPollFields{"status", "device_id", "device_token", "session_jwt",
                                                      "refresh_token"};

// One line on standard error; a failure to write it is dropped.
void diagnostic(std::string_view line) noexcept {
    try {
        std::string text(line);
        text.push_back('\n');
        std::fputs(text.c_str(), stderr);
    } catch (...) {
    }
}

void emit_ignoring_failure(AppHandle& app, std::string_view event) {
    (void)app.emit_to_all_pages(event, "null");
}

void end_as_expired(const PairingThreadInputs& in) {
    if (in.pending_pairing) clear_pending_pairing(*in.pending_pairing, in.cancelled);
    if (in.app) emit_ignoring_failure(*in.app, "pairing-expired");
}

void run_pairing(PairingThreadInputs& in) {
    if (!in.clock) in.clock = steady_pairing_clock();
    if (!in.cancelled) in.cancelled = std::make_shared<CancelFlag>();
    // Never a busy loop, whatever interval the caller computed.
    in.poll_interval = std::max(in.poll_interval, std::chrono::seconds(1));
    PairingClock& clock = *in.clock;
    HttpClient client = api_client();
    for (;;) {
        // However long the server asks us to wait, the sleep ends at the deadline.
        const std::chrono::nanoseconds left = in.deadline - clock.now();
        const std::chrono::nanoseconds nap =
            std::min<std::chrono::nanoseconds>(in.poll_interval, std::max(left, std::chrono::nanoseconds::zero()));
        clock.sleep_for(nap, *in.cancelled);
        if (in.cancelled->raised()) return;
        if (!(clock.now() < in.deadline)) return end_as_expired(in);

        auto status = poll_pairing_status(client, in.base_url, in.poll_token);
        if (!status) {
            // A refused poll token ends the pairing; every other failure is polled again.
            if (status.error().is<SyncError::Unauthorized>()) return end_as_expired(in);
            continue;
        }
        if (status->is<PairPollStatus::Pending>()) continue;
        if (const auto* approved = std::get_if<PairPollStatus::Approved>(&status->value))
            return complete_pairing(client, in, *approved);
        return end_as_expired(in);  // claimed or expired
    }
}

}  // namespace

Expected<PairStartResponse, JsonError> read_pair_start_response(const Value& v) {
    PairStartResponse out;
    auto err = json::read_record(v, {"struct PairStartResponse", kStartFields, 5, 5}, [&](std::size_t i, const Value& f) -> Err {
        switch (i) {
            case 0: return json::assign(out.code, json::read_string(f));
            case 1: return json::assign(out.poll_token, read_token_text(f));
            case 2: return json::assign(out.pair_url, json::read_string(f));
            case 3: return json::assign(out.expires_at, json::read_string(f));
            default: return json::assign(out.poll_interval_secs, json::read_u64(f));
        }
    });
    if (err) return unexpected(std::move(*err));
    return out;
}

// The tokens and the device id go into headers and paths: only plain token text is taken.
Expected<PairPollResponseWire, JsonError> read_pair_poll_response(const Value& v) {
    PairPollResponseWire out;
    auto err = json::read_record(v, {"struct PairPollResponseWire", kPollFields, 1, 1}, [&](std::size_t i, const Value& f) -> Err {
        switch (i) {
            case 0: return json::assign(out.status, json::read_string(f));
            case 1: return json::assign(out.device_id, read_optional_token_text(f));
            case 2: return json::assign(out.device_token, read_optional_token_text(f));
            case 3: return json::assign(out.session_jwt, read_optional_token_text(f));
            default: return json::assign(out.refresh_token, read_optional_token_text(f));
        }
    });
    if (err) return unexpected(std::move(*err));
    return out;
}

std::string pair_start_body(std::string_view device_name, std::string_view app_version) {
    json::Ordered body = json::Ordered::object();
    body["platform"] = "windows";
    body["device_name"] = std::string(device_name);
    body["app_version"] = std::string(app_version);
    return json::dump_compact(body);
}

Expected<PairStartResponse, SyncError> pair_start(HttpClient& client, std::string_view base_url,
                                                  std::string_view device_name, std::string_view app_version) {
    auto request = api_request(HttpMethod::Post, base_url, "/v1/pair/start");
    with_json_body(request, pair_start_body(device_name, app_version));
    return request_record(client, request, read_pair_start_response);
}

Expected<PairStartResponse, SyncError> pairing_start_task(std::string base_url, std::string app_version) {
    HttpClient client = api_client();
    return pair_start(client, base_url, device_name(), app_version);
}

Expected<PairPollStatus, SyncError> poll_pairing_status(HttpClient& client, std::string_view base_url,
                                                        std::string_view poll_token) {
    auto request = api_request(HttpMethod::Get, base_url, "/v1/pair/poll");
    with_bearer(request, poll_token);
    auto reply = client.send(request);
    if (!reply) return unexpected(std::move(reply).error());
    if (reply->status == 401) return unexpected(SyncError(SyncError::Unauthorized{}));
    if (!is_success(*reply)) return unexpected(status_error(*reply));
    auto wire = decode_reply(*reply, read_pair_poll_response);
    if (!wire) return unexpected(std::move(wire).error());

    const std::string& status = wire->status;
    if (status == "pending") return PairPollStatus{PairPollStatus::Pending{}};
    if (status == "claimed") return PairPollStatus{PairPollStatus::Claimed{}};
    if (status == "expired") return PairPollStatus{PairPollStatus::Expired{}};
    if (status == "approved") {
        if (!wire->device_id || !wire->device_token || !wire->session_jwt || !wire->refresh_token)
            return unexpected(missing_credentials_error());
        return PairPollStatus{PairPollStatus::Approved{std::move(*wire->device_id), std::move(*wire->device_token),
                                                       std::move(*wire->session_jwt),
                                                       std::move(*wire->refresh_token)}};
    }
    return unexpected(SyncError(SyncError::Server{"unknown pairing status: " + status, 200}));
}

std::chrono::seconds pairing_poll_interval(std::uint64_t poll_interval_secs) {
    const std::uint64_t lifetime = static_cast<std::uint64_t>(kPairingLifetime.count());
    return std::chrono::seconds(static_cast<std::int64_t>(std::clamp<std::uint64_t>(poll_interval_secs, 1, lifetime)));
}

void pairing_poll_task(PairingThreadInputs inputs) noexcept {
    try {
        run_pairing(inputs);
    } catch (const std::exception& e) {
        diagnostic("pairing: stopped by an unexpected error: " + one_line(e.what()));
    } catch (...) {
        diagnostic("pairing: stopped by an unexpected error");
    }
}

Expected<void, std::string> start_pairing_thread(PairingThreadInputs inputs) {
    try {
        std::thread(pairing_poll_task, std::move(inputs)).detach();
    } catch (const std::system_error& e) {
        return unexpected(std::string(e.what()));
    }
    return {};
}

void clear_pending_pairing(PendingPairingSlot& slot, const std::shared_ptr<CancelFlag>& own) {
    (void)slot.with([&](std::optional<PendingPairing>& pending) {
        if (pending && pending->cancelled == own) pending.reset();
    });
}

void expire_pairing(PendingPairingSlot& slot, const std::shared_ptr<CancelFlag>& own, AppHandle& app) {
    clear_pending_pairing(slot, own);
    emit_ignoring_failure(app, "pairing-expired");
}

void complete_pairing(HttpClient& client, const PairingThreadInputs& inputs, const PairPollStatus::Approved& approved) {
    // The tokens are brand new, so a failed fetch is not renewed: the facts stay empty.
    auto profile = fetch_me(client, inputs.base_url, approved.session_jwt);
    const auto path = inputs.data_dir / CREDENTIALS_FILE;

    SessionCreds session;
    session.session_jwt = approved.session_jwt;
    session.refresh_token = approved.refresh_token;
    session.base_url = inputs.base_url;
    if (profile) apply_profile(session, *profile);
    // A new link may be to another account: its settings are taken afresh, and what an
    // earlier link left waiting for upload is never sent under this one.
    if (auto ended = end_account_state(inputs.data_dir); !ended) diagnostic("pairing: " + one_line(ended.error()));
    // The one write that may create the file: the session part first, as a rewrite of the
    // session part never creates it.
    if (auto saved = update_all_creds(path, [&](StoredAllCreds& all) { all.session = session; }); !saved)
        diagnostic("pairing: failed to save session credentials: " + one_line(saved.error()));

    auto device_saved = update_all_creds(path, [&](StoredAllCreds& all) {
        all.device = StoredCredentials{approved.device_id, approved.device_token, inputs.base_url};
    });
    if (!device_saved) diagnostic("pairing: failed to save device credentials: " + one_line(device_saved.error()));

    if (inputs.pending_pairing) clear_pending_pairing(*inputs.pending_pairing, inputs.cancelled);

    std::shared_ptr<AppHandle> app = inputs.app;
    OnFinished on_finished = [app] {
        if (app) emit_session_connected(*app);
    };
    if (inputs.start_driver_if_linked) inputs.start_driver_if_linked(std::move(on_finished));
    else on_finished();
}

void emit_session_connected(AppHandle& app) { emit_ignoring_failure(app, "session-connected"); }

}  // namespace dw
