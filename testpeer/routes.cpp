#include "testpeer/routes.hpp"

#include <strings.h>

#include "core/unicode.hpp"

namespace dw::testpeer {

std::optional<std::string> RouteRequest::bearer() const {
    if (!http.has_header("Authorization")) return std::nullopt;
    const std::string value = http.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (value.size() <= scheme.size() || ::strncasecmp(value.c_str(), scheme.data(), scheme.size()) != 0)
        return std::nullopt;
    return value.substr(scheme.size());
}

void RouteTable::add(std::string method, const std::string& pattern, RouteHandler handler) {
    routes_.push_back(Route{std::move(method), std::regex(pattern), std::move(handler)});
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

RouteTable::Match RouteTable::dispatch(const httplib::Request& request, std::string_view raw_path,
                                       httplib::Response& response) const {
    bool path_known = false;
    const std::string subject(raw_path);
    for (const auto& route : routes_) {
        std::smatch m;
        if (!std::regex_match(subject, m, route.pattern)) continue;
        path_known = true;
        if (route.method != request.method) continue;
        RouteRequest r{request, {}};
        for (std::size_t i = 1; i < m.size(); ++i) r.params.push_back(percent_decode(m[i].str()));
        route.handler(r, response);
        return Match::Handled;
    }
    return path_known ? Match::WrongMethod : Match::NoPath;
}

void reply_json(httplib::Response& response, int status, const json::Ordered& body) {
    response.status = status;
    response.set_content(json::dump_compact(body), "application/json");
}

void reply_error(httplib::Response& response, int status, std::string_view message) {
    json::Ordered body = json::Ordered::object();
    body["error"] = std::string(message);
    reply_json(response, status, body);
}

json::Ordered optional_text(const std::optional<std::string>& text) {
    return text ? json::Ordered(*text) : json::Ordered();
}

std::optional<AccountId> account_param(const RouteRequest& request) {
    try {
        return std::stoll(request.params.at(0));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool is_json_content_type(std::string_view value) {
    std::string_view media = value.substr(0, value.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
    while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
    return equals_ignore_ascii_case(media, "application/json");
}

std::optional<json::Value> read_json_body(const RouteRequest& request, httplib::Response& response) {
    if (!is_json_content_type(request.http.get_header_value("Content-Type"))) {
        reply_error(response, 400, "Content-Type must be application/json");
        return std::nullopt;
    }
    auto tree = json::parse(request.body());
    if (!tree) {
        reply_error(response, 400, "invalid JSON body: " + tree.error().to_string());
        return std::nullopt;
    }
    return std::move(tree).value();
}

const date::time_zone* find_zone(const std::string& name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool is_device_name(std::string_view name) {
    const std::string_view trimmed = trim_white_space(name);
    return !trimmed.empty() && count_scalar_values(trimmed) <= kMaxDeviceNameCharacters;
}

bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    const char variant = ascii_lower(text[19]);
    return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

nlohmann::json parse_control_body(const std::string& body) {
    if (body.empty()) return nlohmann::json::object();
    bool too_deep = false;
    auto limit = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > static_cast<int>(json::kMaxDepth)) too_deep = true;
        return !too_deep;
    };
    nlohmann::json parsed = nlohmann::json::parse(body, limit, false);
    if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}

std::optional<AccountId> require_session(const RouteRequest& request, httplib::Response& response, Store& store) {
    auto token = request.bearer();
    if (!token) {
        reply_error(response, 401, "missing bearer token");
        return std::nullopt;
    }
    auto account = store.account_for_session(*token);
    if (!store_ok(account, response)) return std::nullopt;
    if (!*account) {
        reply_error(response, 401, "invalid or expired session");
        return std::nullopt;
    }
    return **account;
}

std::optional<DeviceRecord> require_device(const RouteRequest& request, httplib::Response& response,
                                           Store& store) {
    auto token = request.bearer();
    if (!token) {
        reply_error(response, 401, "missing bearer token");
        return std::nullopt;
    }
    auto device = store.device_for_token(*token);
    if (!store_ok(device, response)) return std::nullopt;
    if (!*device) {
        reply_error(response, 401, "unknown or revoked device");
        return std::nullopt;
    }
    return std::move(**device);
}

}  // namespace dw::testpeer
