#include "desktop/updater/update_address.hpp"

#include "core/config.hpp"
#include "core/diagnostic_text.hpp"
#include "desktop/shell/url_rules.hpp"

namespace dw {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// What follows the scheme and authority: the path, query and fragment.
std::string_view after_origin(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    const auto path = url.find_first_of("/?#", scheme + 3);
    return path == std::string_view::npos ? std::string_view{} : url.substr(path);
}

}  // namespace

bool is_allowed_update_url(std::string_view url) {
    if (!is_allowed_web_url(url)) return false;
    if (starts_with_ignoring_case(url, "https://")) return true;
    return is_localhost_url(url);
}

Expected<std::string, std::string> update_check_url(std::string_view endpoint_template, std::string_view api_base_url,
                                                    const ui::UpdateTarget& target) {
    std::string base(api_base_url);
    while (base.ends_with('/')) base.pop_back();
    std::string url = base + ui::fill_update_endpoint(after_origin(endpoint_template), target);
    if (!is_allowed_update_url(url))
        return unexpected("Update address not allowed (https, or http to this computer only): " + one_line(url));
    return url;
}

}  // namespace dw
