// Building server requests: URL, Bearer token and compact JSON body.
#pragma once

#include <string>
#include <string_view>

#include "core/json_write.hpp"
#include "desktop/server/http_client.hpp"

namespace dw {

// The base URL followed directly by the path; the base URL is used as stored.
HttpRequest api_request(HttpMethod method, std::string_view base_url, std::string_view path);

// Adds "Authorization: Bearer {token}".
HttpRequest& with_bearer(HttpRequest& request, std::string_view token);

// Sets the body to the compact JSON text and "Content-Type: application/json" unless the
// request already names a content type.
HttpRequest& with_json_body(HttpRequest& request, std::string compact_json);
HttpRequest& with_json_body(HttpRequest& request, const json::Ordered& body);

// Percent-encodes one path segment: everything except the unreserved characters
// A-Z a-z 0-9 - . _ ~, so an id can never add segments, a query or a fragment.
std::string encode_path_segment(std::string_view segment);

// One application/x-www-form-urlencoded component: space as "+", alphanumerics and
// * - . _ as they are, every other byte as %XX ("Europe/Berlin" -> "Europe%2FBerlin").
std::string form_urlencode(std::string_view text);

}  // namespace dw
