// Server replies: every route's reply reader over one body, as the client decodes it (the
// body made valid UTF-8 at the boundary, then the strict JSON reader and the record). The
// first byte picks the status.
#include <string>

#include "core/diagnostic_text.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "desktop/server/account_settings_state.hpp"
#include "desktop/server/catalog_fetch.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/pairing.hpp"
#include "desktop/server/profile.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/session.hpp"
#include "desktop/server/sync_error.hpp"
#include "desktop/server/upload_records.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using dw::fuzz::require;

// What a failed decoding shows: a one-line diagnostic that writing never breaks.
template <class T>
void show(const dw::Expected<T, dw::SyncError>& result) {
    if (result) return;
    const std::string text = dw::one_line(dw::fmt_sync_error(result.error()));
    require(dw::is_valid_utf8(text), "an error text is valid UTF-8");
    require(text.find('\n') == std::string::npos, "an error text is one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    dw::HttpReply reply;
    // The status's low byte picks among the statuses the routes tell apart.
    static constexpr std::uint16_t kStatuses[] = {200, 201, 204, 400, 401, 404, 409, 423, 500, 302};
    reply.status = kStatuses[data[0] % std::size(kStatuses)];
    reply.body = dw::json::sanitize_utf8(dw::fuzz::input_text(data + 1, size - 1));
    require(dw::is_valid_utf8(reply.body), "a sanitized body is valid UTF-8");

    if (!dw::is_success(reply)) show(dw::Expected<int, dw::SyncError>(dw::unexpected(dw::status_error(reply))));

    // The body parses once (as each route's decode_reply parses it); then every route's reader.
    show(dw::decode_reply(reply, dw::read_pair_start_response));
    auto tree = dw::reply_json(reply);
    if (!tree) return 0;
    const dw::json::Value& body = *tree;
    (void)dw::read_pair_poll_response(body);
    (void)dw::read_refresh_token_response(body);
    (void)dw::read_sync_response(body);
    (void)dw::read_usage_sync_response(body);
    (void)dw::read_settings_response(body);
    (void)dw::read_catalog_reply(body);

    // The settings state: the fetch's and an accepted push's body, a conflict's `current`.
    if (auto state = dw::read_account_settings_state(body)) {
        // What the driver writes back of it must read as the same record.
        const std::string written = dw::json::dump_compact(dw::account_settings_state_json(*state));
        auto again_tree = dw::json::parse(written);
        require(again_tree.has_value(), "a written settings state parses");
        auto again = dw::read_account_settings_state(*again_tree);
        require(again && *again == *state, "a written settings state reads back the same");
    }
    if (body.is_object()) {
        if (const dw::json::Value* current = body.find("current")) (void)dw::read_account_settings_state(*current);
        if (const dw::json::Value* until = body.find("locked_until"); until && until->is_string())
            (void)dw::parse_rfc3339(until->text);
    }

    // The profile, and what the driver copies of it into the session part.
    if (auto me = dw::read_me_info(body)) {
        dw::SessionCreds session;
        (void)dw::apply_profile(session, *me);
        dw::StoredAllCreds creds;
        creds.session = session;
        auto again = dw::parse_all_creds(dw::serialize_all_creds(creds));
        require(again && *again == creds, "a profile copied into credentials reads back the same");
    }
    return 0;
}
