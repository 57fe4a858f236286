// What the uploads and the device report send, and the replies they read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/event_log.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/usage.hpp"

namespace dw {

// One element of the events upload body.
struct EventUploadRow {
    std::string event_id;
    std::uint64_t seq = 0;
    std::string occurred_at;  // UTC with "+00:00" and the fewest fraction digits needed
    std::string local_tz;
    std::string type;
    json::Sorted payload;  // object keys in ascending byte order at every level
    bool operator==(const EventUploadRow&) const = default;
};

EventUploadRow event_upload_row(const EventRow& row);

// Appends {"event_id","seq","occurred_at","local_tz","type","payload"} as compact JSON.
void serialize_event_row(const EventUploadRow& row, std::string& out);

// One element of the usage upload body.
struct UsageUploadRow {
    std::string hour_start_utc;  // "2024-05-01T22:00:00Z"
    std::string bundle_id;       // the app id
    std::string local_tz;
    std::uint32_t active_seconds = 0;
    std::optional<std::string> display_name;  // left out of the JSON when none
    bool operator==(const UsageUploadRow&) const = default;
};

UsageUploadRow usage_upload_row(const HourlyUsageRecord& record,
                                const std::unordered_map<std::string, std::string>& display_names);

// Appends {"hour_start_utc","bundle_id","local_tz","active_seconds"[,"display_name"]}.
void serialize_usage_row(const UsageUploadRow& row, std::string& out);

// The body of PATCH /v1/devices/me.
struct DeviceIdentityRequest {
    std::string device_name;
    std::string app_version;
};
std::string serialize_device_identity(const DeviceIdentityRequest& request);

// Reply of the events upload: {"acked_seq": u64}, or [u64].
struct SyncResponse {
    std::uint64_t acked_seq = 0;
};
Expected<SyncResponse, json::JsonError> read_sync_response(const json::Value& v);

// Reply of the usage upload: {"accepted": u32}, or [u32].
struct UsageSyncResponse {
    std::uint32_t accepted = 0;
};
Expected<UsageSyncResponse, json::JsonError> read_usage_sync_response(const json::Value& v);

}  // namespace dw
