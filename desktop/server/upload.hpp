// The device-token calls of a linked computer: the events upload, the hourly usage
// upload and the device identity report. Each blocks the calling thread and uses the
// caller's client and event-log connection; nothing is kept between calls except the
// `synced` columns of events.db.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/event_log.hpp"
#include "core/expected.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"
#include "desktop/server/upload_retry.hpp"

namespace dw {

inline constexpr std::uint32_t kEventBatchSize = 100;
inline constexpr std::uint32_t kUsageBatchSize = 200;

// Sends the oldest unsynced events (at most 100, ascending seq) to
// POST {base_url}/v1/devices/{device_id}/events and marks them synced up to
// min(acked_seq, highest seq sent), so rows that were not sent are never marked. Returns
// the acknowledged seq (0 with nothing to send, without a request), or AckBehind after
// marking when the server acknowledged less than it was sent.
Expected<std::uint64_t, SyncError> upload_pending_events(HttpClient& client, const StoredCredentials& device,
                                                         EventLog& log, const BackoffEnv& env = {});

// Sends the unsynced buckets of hours that have ended (before the hour of log.now(); at
// most 200) to POST {base_url}/v1/devices/{device_id}/usage and marks every row sent once
// the reply decodes. Returns the server's `accepted` count; 0 with nothing to send, and 0
// with nothing marked when the server answers 404 (usage upload is off for the account).
Expected<std::uint32_t, SyncError> upload_usage_buckets(HttpClient& client, const StoredCredentials& device,
                                                        EventLog& log, const BackoffEnv& env = {});

// PATCH {base_url}/v1/devices/me with this computer's name and the program's version,
// once, without retry; only 204 is success.
Expected<void, SyncError> report_device_identity(HttpClient& client, const StoredCredentials& device);

}  // namespace dw
