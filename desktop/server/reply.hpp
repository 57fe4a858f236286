// Classifying server replies into results and SyncErrors.
//
// The common rules: no reply is SyncError::Http; a status from 200 to 299 is success;
// any other status is SyncError::Server with the status and the body text (empty when the
// body could not be read); a 2xx body that is not the record expected is SyncError::Http.
// Operations that map some statuses otherwise test those first and fall back on these.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

bool is_success(const HttpReply& reply);

// SyncError::Server with the reply's status and body text.
SyncError status_error(const HttpReply& reply);

// SyncError::Http for a reply body that does not decode.
SyncError decoding_error(const std::string& detail);

// The reply body parsed as JSON; an unreadable or malformed body is SyncError::Http.
Expected<json::Value, SyncError> reply_json(const HttpReply& reply);

// A reader turns a JSON tree into a record: Expected<T, json::JsonError>(const json::Value&).
template <class Reader>
using RecordOf = typename std::invoke_result_t<Reader, const json::Value&>::value_type;

// Decodes a reply body as the record `read` describes; failure is SyncError::Http.
template <class Reader>
Expected<RecordOf<Reader>, SyncError> decode_reply(const HttpReply& reply, Reader&& read) {
    auto tree = reply_json(reply);
    if (!tree) return unexpected(std::move(tree).error());
    auto record = std::forward<Reader>(read)(*tree);
    if (!record) return unexpected(decoding_error(record.error().to_string()));
    return std::move(record).value();
}

// Sends the request and applies the common rules, decoding a 2xx body as a record.
template <class Reader>
Expected<RecordOf<Reader>, SyncError> request_record(HttpClient& client, const HttpRequest& request,
                                                     Reader&& read) {
    auto reply = client.send(request);
    if (!reply) return unexpected(std::move(reply).error());
    if (!is_success(*reply)) return unexpected(status_error(*reply));
    return decode_reply(*reply, std::forward<Reader>(read));
}

// Sends the request and applies the common rules; a 2xx body is ignored.
Expected<void, SyncError> request_no_record(HttpClient& client, const HttpRequest& request);

}  // namespace dw
