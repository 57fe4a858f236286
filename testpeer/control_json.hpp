// JSON forms of the control interface's records.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "core/json_write.hpp"
#include "testpeer/faults.hpp"
#include "testpeer/request_log.hpp"
#include "testpeer/store.hpp"

namespace dw::testpeer {

// {"handle", "wall_rest_opt_in", "streak_current_days", "latest_fall": {"id", "occurred_at"} | null};
// missing keys take the defaults. Wrong types throw nlohmann::json::exception.
Profile profile_from_json(const nlohmann::json& body);
// {"name", "platform", "app_version"}
DeviceInfo device_info_from_json(const nlohmann::json& body);
// {"method", "path", "status", "body", "content_type", "headers": {name: value}, "delay_ms", "count",
//  "nested_depth", "drip_bytes", "drip_interval_ms", "cut_after_bytes"}
Fault fault_from_json(const nlohmann::json& body);

json::Ordered session_to_json(const SessionTokens& tokens);
json::Ordered device_to_json(const DeviceTokens& tokens);
// [{"method", "path", "query", "headers": [[name, value], ...], "body", "body_size"}, ...];
// bodies that are not UTF-8 come out with U+FFFD in place of the bad bytes, and a body
// kept cut is shorter than its "body_size".
json::Ordered requests_to_json(const std::vector<RecordedRequest>& requests);

}  // namespace dw::testpeer
