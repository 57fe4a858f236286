#include "desktop/server/url_rules.hpp"

#include <algorithm>

#include "core/config.hpp"

namespace dw {

namespace {

bool url_starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
        if (t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
        return p == t;
    });
}

bool url_is_https(std::string_view url) { return url_starts_with_ignoring_case(url, "https://"); }
bool url_is_http(std::string_view url) { return url_starts_with_ignoring_case(url, "http://"); }

}  // namespace

bool is_allowed_web_url(std::string_view url) {
    if (url.empty() || url.size() > kMaxOpenedUrlBytes) return false;
    if (!std::all_of(url.begin(), url.end(), [](char c) { return c > 0x20 && c < 0x7F; })) return false;
    if (!url_is_https(url) && !url_is_http(url)) return false;
    return !url_host(url).empty();
}

bool is_allowed_pair_url(std::string_view url, bool release_build) {
    if (!is_allowed_web_url(url)) return false;
    if (url_is_https(url)) return true;
    return !release_build && is_localhost_url(url);
}

}  // namespace dw
