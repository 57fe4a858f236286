// How the peer's route groups plug into it.
//
// Each group of endpoints lives in its own routes_*.cpp and registers its handlers in a
// register_*_routes function, which the peer calls once before it starts serving. Groups
// share the store (testpeer/store.hpp) and the helpers below; a group that needs control
// operations of its own registers them on the control table (served under kControlPrefix).
#pragma once

#include <date/tz.h>
#include <httplib.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "testpeer/faults.hpp"
#include "testpeer/request_log.hpp"
#include "testpeer/store.hpp"
#include "testpeer/update_offer.hpp"

namespace dw::testpeer {

// Control requests live under this prefix; they are not logged and never faulted.
inline constexpr std::string_view kControlPrefix = "/_peer";
// The header that carries the control key.
inline constexpr const char* kControlKeyHeader = "X-Peer-Control-Key";

struct RouteRequest {
    const httplib::Request& http;
    // The capture groups of the route's pattern, each percent-decoded on its own, so an
    // escaped "/" inside an id stays inside that id.
    std::vector<std::string> params;

    const std::string& body() const { return http.body; }
    // The token of "Authorization: Bearer {token}", or none.
    std::optional<std::string> bearer() const;
};

using RouteHandler = std::function<void(const RouteRequest&, httplib::Response&)>;

class RouteTable {
public:
    // `pattern` is a regular expression that must match the whole path as sent, escapes
    // included; write captures as ([^/]+) and read them decoded from RouteRequest::params.
    void add(std::string method, const std::string& pattern, RouteHandler handler);

    enum class Match { Handled, NoPath, WrongMethod };
    Match dispatch(const httplib::Request& request, std::string_view raw_path, httplib::Response& response) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        RouteHandler handler;
    };
    std::vector<Route> routes_;
};

struct RouteContext {
    RouteTable& api;
    RouteTable& control;  // patterns without the control prefix
    Store& store;
    FaultScript& faults;
    RequestLog& log;
    UpdateShelf& updates;
};

// "%2F" -> "/"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The zone of an IANA name, or nullptr.
const date::time_zone* find_zone(const std::string& name);
// A device name as the client makes it: not blank, at most 80 characters once trimmed.
inline constexpr std::size_t kMaxDeviceNameCharacters = 80;
bool is_device_name(std::string_view name);
// 8-4-4-4-12 hexadecimal digits with version 4 and the RFC 4122 variant.
bool is_uuid_v4(std::string_view text);

// Replies.
void reply_json(httplib::Response& response, int status, const json::Ordered& body);
// {"error": message}
void reply_error(httplib::Response& response, int status, std::string_view message);
// Answers 500 and returns false when a store operation failed.
template <class T>
bool store_ok(const Expected<T, std::string>& result, httplib::Response& response) {
    if (result) return true;
    reply_error(response, 500, result.error());
    return false;
}

// A text that may be missing, as JSON: the text or null.
json::Ordered optional_text(const std::optional<std::string>& text);
// The account id of the route's first capture, or none when it is not a number.
std::optional<AccountId> account_param(const RouteRequest& request);

// "application/json", letter case and parameters aside.
bool is_json_content_type(std::string_view value);
// The request body as JSON, or none with a 400 already written: the body must be sent as
// application/json and be one JSON text nested no deeper than the reader allows.
std::optional<json::Value> read_json_body(const RouteRequest& request, httplib::Response& response);
// A control body for nlohmann's reader: {} when empty, discarded when it is not JSON or
// nests deeper than the strict reader allows.
nlohmann::json parse_control_body(const std::string& body);
// The account of the Bearer session token, or none with a 401 already written.
std::optional<AccountId> require_session(const RouteRequest& request, httplib::Response& response, Store& store);
// The device of the Bearer device token, or none with a 401 already written.
std::optional<DeviceRecord> require_device(const RouteRequest& request, httplib::Response& response,
                                           Store& store);

// The groups, one file each.
void register_auth_routes(RouteContext& ctx);             // POST /v1/auth/refresh
void register_pairing_routes(RouteContext& ctx);          // /v1/pair/start, /v1/pair/poll
void register_profile_routes(RouteContext& ctx);          // GET /v1/me, PATCH /v1/me/settings
void register_catalog_routes(RouteContext& ctx);          // GET /v1/watched-apps/catalog
void register_device_removal_routes(RouteContext& ctx);   // DELETE /v1/me/devices/{id}
void register_upload_routes(RouteContext& ctx);           // events, usage, PATCH /v1/devices/me
void register_account_settings_routes(RouteContext& ctx); // GET and PUT /v1/me/account-settings
void register_update_routes(RouteContext& ctx);           // the update manifest and package
void register_control_routes(RouteContext& ctx);          // accounts, tokens, faults, request log

}  // namespace dw::testpeer
