#include "desktop/server/upload.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/product.hpp"
#include "core/usage.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"
#include "desktop/server/upload_records.hpp"
#include "windows/device_name.hpp"

namespace dw {

namespace {

// The device id is escaped so that it can never change which path is addressed.
std::string device_path(const StoredCredentials& device, std::string_view tail) {
    return "/v1/devices/" + encode_path_segment(device.device_id) + std::string(tail);
}

// One attempt of an upload: the request is built afresh, the reply classified.
template <class Reader>
Expected<RecordOf<Reader>, SyncError> send_upload(HttpClient& client, const StoredCredentials& device,
                                                  const std::string& path, const std::string& body, Reader read) {
    auto request = api_request(HttpMethod::Post, device.base_url, path);
    with_bearer(request, device.device_token);
    with_json_body(request, body);
    auto reply = client.send(request);
    if (!reply) return unexpected(std::move(reply).error());
    if (is_success(*reply)) return decode_reply(*reply, read);
    if (reply->status == 401) return unexpected(SyncError{SyncError::Unauthorized{}});
    if (reply->status == 429) return unexpected(SyncError{SyncError::Server{"Rate limited", 429}});
    return unexpected(status_error(*reply));
}

// The SQLite error underneath, in its debug form; the whole error when there is none.
std::string sqlite_debug(const EventLogError& e) {
    if (const DbError* db = e.source()) return db->debug_string();
    return e.debug_string();
}

std::string sqlite_text(const EventLogError& e) {
    if (const DbError* db = e.source()) return db->to_string();
    return e.to_string();
}

}  // namespace

Expected<std::uint64_t, SyncError> upload_pending_events(HttpClient& client, const StoredCredentials& device,
                                                         EventLog& log, const BackoffEnv& env) {
    auto rows = unsynced_events(log, kEventBatchSize);
    if (!rows) return unexpected(SyncError::Database{rows.error().debug_string()});
    if (rows->empty()) return std::uint64_t{0};

    std::string body = "[";
    std::uint64_t batch_max = 0;
    for (const EventRow& row : *rows) {
        if (body.size() > 1) body += ',';
        serialize_event_row(event_upload_row(row), body);
        batch_max = std::max(batch_max, row.seq);
    }
    body += ']';

    const std::string path = device_path(device, "/events");
    auto reply = retry_backoff([&] { return send_upload(client, device, path, body, read_sync_response); }, env);
    if (!reply) return unexpected(std::move(reply).error());

    const std::uint64_t acked = reply->acked_seq;
    // An acknowledgement beyond the batch must not mark rows that were never sent.
    if (auto marked = mark_events_synced(log, std::min(acked, batch_max)); !marked)
        return unexpected(SyncError::Database{"Failed to mark synced: " + marked.error().to_string()});
    if (acked < batch_max) return unexpected(SyncError::AckBehind{batch_max, acked});
    return acked;
}

Expected<std::uint32_t, SyncError> upload_usage_buckets(HttpClient& client, const StoredCredentials& device,
                                                        EventLog& log, const BackoffEnv& env) {
    auto records = unsynced_usage(log, log.now(), kUsageBatchSize);
    if (!records) return unexpected(SyncError::Database{sqlite_debug(records.error())});
    if (records->empty()) return std::uint32_t{0};

    // Names are a nicety: the buckets go without them when they cannot be read.
    auto names = load_app_names(log);
    const std::unordered_map<std::string, std::string> no_names;
    const auto& display_names = names ? *names : no_names;

    std::string body = "[";
    for (const HourlyUsageRecord& record : *records) {
        if (body.size() > 1) body += ',';
        serialize_usage_row(usage_upload_row(record, display_names), body);
    }
    body += ']';

    const std::string path = device_path(device, "/usage");
    auto reply = retry_backoff([&] { return send_upload(client, device, path, body, read_usage_sync_response); },
                               env, [](const SyncError& e) { return e.is_status(404); });
    if (!reply) {
        if (reply.error().is_status(404)) {
            std::fprintf(stderr, "usage sync: server answered 404 (usage upload is off for this account); "
                                 "nothing marked\n");
            return std::uint32_t{0};
        }
        return unexpected(std::move(reply).error());
    }

    // Every row sent is marked, whatever `accepted` says; a row changed later is unmarked
    // by the crediting and goes again.
    for (const HourlyUsageRecord& record : *records) {
        if (auto marked = mark_usage_synced(log, record.hour_start_utc, record.app_id); !marked)
            return unexpected(SyncError::Database{"Failed to mark usage synced: " + sqlite_text(marked.error())});
    }
    return reply->accepted;
}

Expected<void, SyncError> report_device_identity(HttpClient& client, const StoredCredentials& device) {
    auto request = api_request(HttpMethod::Patch, device.base_url, "/v1/devices/me");
    with_bearer(request, device.device_token);
    with_json_body(request, serialize_device_identity({device_name(), std::string(kAppVersion)}));
    auto reply = client.send(request);
    if (!reply) return unexpected(std::move(reply).error());
    switch (reply->status) {
        case 204: return {};
        case 401: return unexpected(SyncError{SyncError::Unauthorized{}});
        case 404: return unexpected(SyncError{SyncError::Server{"Device not found or revoked", 404}});
        case 400:
            return unexpected(
                SyncError{SyncError::Server{reply->body_error ? std::string("Invalid device name") : reply->body, 400}});
        default: return unexpected(status_error(*reply));
    }
}

}  // namespace dw
