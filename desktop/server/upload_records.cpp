#include "desktop/server/upload_records.hpp"

#include <array>

#include "core/json_record.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"

namespace dw {

namespace {

// A one-field reply record, in its object or one-element array form.
template <class T, class Read>
Expected<T, json::JsonError> read_single(const json::Value& v, std::string_view expecting,
                                         const std::array<std::string_view, 1>& names, Read read) {
    T out{};
    const json::RecordShape shape{expecting, names, 1, 1};
    auto err = json::read_record(v, shape, [&](std::size_t, const json::Value& f) -> std::optional<json::JsonError> {
        auto value = read(f);
        if (!value) return value.error();
        out = T{*value};
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return out;
}

}  // namespace

EventUploadRow event_upload_row(const EventRow& row) {
    return EventUploadRow{row.event_id, row.seq, format_rfc3339_offset(row.occurred_at), row.local_tz, row.type,
                          row.payload};
}

void serialize_event_row(const EventUploadRow& row, std::string& out) {
    out += "{\"event_id\":";
    json::append_string(out, row.event_id);
    out += ",\"seq\":";
    json::append_uint(out, row.seq);
    out += ",\"occurred_at\":";
    json::append_string(out, row.occurred_at);
    out += ",\"local_tz\":";
    json::append_string(out, row.local_tz);
    out += ",\"type\":";
    json::append_string(out, row.type);
    out += ",\"payload\":";
    out += json::dump_compact(row.payload);
    out += '}';
}

UsageUploadRow usage_upload_row(const HourlyUsageRecord& record,
                                const std::unordered_map<std::string, std::string>& display_names) {
    UsageUploadRow row{hour_key_text(record.hour_start_utc), record.app_id, record.local_tz, record.active_seconds,
                       std::nullopt};
    if (auto it = display_names.find(record.app_id); it != display_names.end()) row.display_name = it->second;
    return row;
}

void serialize_usage_row(const UsageUploadRow& row, std::string& out) {
    out += "{\"hour_start_utc\":";
    json::append_string(out, row.hour_start_utc);
    out += ",\"bundle_id\":";
    json::append_string(out, row.bundle_id);
    out += ",\"local_tz\":";
    json::append_string(out, row.local_tz);
    out += ",\"active_seconds\":";
    json::append_uint(out, row.active_seconds);
    if (row.display_name) {
        out += ",\"display_name\":";
        json::append_string(out, *row.display_name);
    }
    out += '}';
}

std::string serialize_device_identity(const DeviceIdentityRequest& request) {
    json::Ordered body = json::Ordered::object();
    body["device_name"] = request.device_name;
    body["app_version"] = request.app_version;
    return json::dump_compact(body);
}

Expected<SyncResponse, json::JsonError> read_sync_response(const json::Value& v) {
    static constexpr std::array<std::string_view, 1> names{"acked_seq"};
    return read_single<SyncResponse>(v, "struct SyncResponse", names, json::read_u64);
}

Expected<UsageSyncResponse, json::JsonError> read_usage_sync_response(const json::Value& v) {
    static constexpr std::array<std::string_view, 1> names{"accepted"};
    return read_single<UsageSyncResponse>(v, "struct UsageSyncResponse", names, json::read_u32);
}

}  // namespace dw
