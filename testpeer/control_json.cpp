#include "testpeer/control_json.hpp"

#include <map>

#include "core/json.hpp"

namespace dw::testpeer {

using Json = nlohmann::json;

Profile profile_from_json(const Json& body) {
    Profile p;
    if (auto it = body.find("handle"); it != body.end() && !it->is_null()) p.handle = it->get<std::string>();
    p.wall_rest_opt_in = body.value("wall_rest_opt_in", false);
    p.streak_current_days = body.value("streak_current_days", std::uint32_t{0});
    if (auto it = body.find("latest_fall"); it != body.end() && !it->is_null())
        p.latest_fall = LatestFall{it->at("id").get<std::string>(), it->at("occurred_at").get<std::string>()};
    return p;
}

DeviceInfo device_info_from_json(const Json& body) {
    DeviceInfo d;
    d.name = body.value("name", std::string("Test device"));
    d.platform = body.value("platform", std::string("windows"));
    d.app_version = body.value("app_version", std::string());
    return d;
}

Fault fault_from_json(const Json& body) {
    Fault f;
    f.method = body.at("method").get<std::string>();
    f.path = body.at("path").get<std::string>();
    f.status = body.value("status", 0);
    f.body = body.value("body", std::string());
    f.content_type = body.value("content_type", f.content_type);
    f.delay = std::chrono::milliseconds(body.value("delay_ms", std::int64_t{0}));
    f.count = body.value("count", std::uint32_t{1});
    f.nested_depth = body.value("nested_depth", std::size_t{0});
    f.drip_bytes = body.value("drip_bytes", std::size_t{0});
    f.drip_interval = std::chrono::milliseconds(body.value("drip_interval_ms", std::int64_t{0}));
    if (auto it = body.find("cut_after_bytes"); it != body.end()) f.cut_after_bytes = it->get<std::size_t>();
    if (auto it = body.find("headers"); it != body.end())
        for (const auto& [name, value] : it->get<std::map<std::string, std::string>>()) f.headers.emplace_back(name, value);
    return f;
}

json::Ordered session_to_json(const SessionTokens& tokens) {
    return json::Ordered{{"session_jwt", tokens.session_jwt}, {"refresh_token", tokens.refresh_token}};
}

json::Ordered device_to_json(const DeviceTokens& tokens) {
    return json::Ordered{{"device_id", tokens.device_id}, {"device_token", tokens.device_token}};
}

json::Ordered requests_to_json(const std::vector<RecordedRequest>& requests) {
    json::Ordered out = json::Ordered::array();
    for (const auto& r : requests) {
        json::Ordered headers = json::Ordered::array();
        for (const auto& [name, value] : r.headers)
            headers.push_back(json::Ordered::array({json::sanitize_utf8(name), json::sanitize_utf8(value)}));
        json::Ordered entry = json::Ordered::object();
        entry["method"] = r.method;
        entry["path"] = json::sanitize_utf8(r.path);
        entry["query"] = json::sanitize_utf8(r.query);
        entry["headers"] = std::move(headers);
        entry["body"] = json::sanitize_utf8(r.body);
        entry["body_size"] = r.body_size;
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace dw::testpeer
