#include "testpeer/routes.hpp"

#include <strings.h>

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

std::optional<json::Value> read_json_body(const RouteRequest& request, httplib::Response& response) {
    auto tree = json::parse(request.body());
    if (!tree) {
        reply_error(response, 400, "invalid JSON body: " + tree.error().to_string());
        return std::nullopt;
    }
    return std::move(tree).value();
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
