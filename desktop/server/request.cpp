#include "desktop/server/request.hpp"

namespace dw {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void append_escaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
}

}  // namespace

HttpRequest api_request(HttpMethod method, std::string_view base_url, std::string_view path) {
    HttpRequest request;
    request.method = method;
    request.url.reserve(base_url.size() + path.size());
    request.url.append(base_url).append(path);
    return request;
}

HttpRequest& with_bearer(HttpRequest& request, std::string_view token) {
    request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
    return request;
}

HttpRequest& with_json_body(HttpRequest& request, std::string compact_json) {
    if (!request.has_header("Content-Type")) request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(compact_json);
    return request;
}

HttpRequest& with_json_body(HttpRequest& request, const json::Ordered& body) {
    return with_json_body(request, json::dump_compact(body));
}

std::string encode_path_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (unsigned char c : segment) {
        if (unreserved(c)) out.push_back(static_cast<char>(c));
        else append_escaped(out, c);
    }
    return out;
}

std::string form_urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The WHATWG form set: alphanumerics and * - . _ stay, space becomes +.
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                    c == '-' || c == '.' || c == '_';
        if (keep) out.push_back(static_cast<char>(c));
        else if (c == ' ') out.push_back('+');
        else append_escaped(out, c);
    }
    return out;
}

}  // namespace dw
