#include "desktop/server/reply.hpp"

namespace dw {

bool is_success(const HttpReply& reply) { return reply.status >= 200 && reply.status <= 299; }

SyncError status_error(const HttpReply& reply) {
    return SyncError::Server{reply.body_error ? std::string() : reply.body, reply.status};
}

SyncError decoding_error(const std::string& detail) {
    return SyncError::Http{"error decoding response body: " + detail, HttpFailureKind::Body};
}

Expected<json::Value, SyncError> reply_json(const HttpReply& reply) {
    if (reply.body_error)
        return unexpected(SyncError::Http{"error reading response body: " + *reply.body_error, reply.body_failure});
    auto tree = json::parse(reply.body);
    if (!tree) return unexpected(decoding_error(tree.error().to_string()));
    return std::move(tree).value();
}

Expected<void, SyncError> request_no_record(HttpClient& client, const HttpRequest& request) {
    auto reply = client.send(request);
    if (!reply) return unexpected(std::move(reply).error());
    if (!is_success(*reply)) return unexpected(status_error(*reply));
    return {};
}

}  // namespace dw
