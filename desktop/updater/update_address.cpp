#include "desktop/updater/update_address.hpp"

#include "core/config.hpp"
#include "core/diagnostic_text.hpp"
#include "core/product.hpp"
#include "desktop/server/url_rules.hpp"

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

UpdateTarget current_update_target() {
    UpdateTarget t;
#if defined(_WIN32)
    t.target = "windows";
#else
    t.target = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    t.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    t.arch = "aarch64";
#else
    t.arch = "unknown";
#endif
    t.current_version = kAppVersion;
    return t;
}

std::string fill_update_endpoint(std::string_view endpoint, const UpdateTarget& target) {
    // One pass from left to right, so that a filled-in value is never searched again.
    const std::pair<std::string_view, const std::string*> placeholders[] = {
        {"{{target}}", &target.target}, {"{{arch}}", &target.arch}, {"{{current_version}}", &target.current_version}};
    std::string out;
    while (!endpoint.empty()) {
        bool filled = false;
        for (const auto& [placeholder, value] : placeholders) {
            if (endpoint.starts_with(placeholder)) {
                out += *value;
                endpoint.remove_prefix(placeholder.size());
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += endpoint.front();
            endpoint.remove_prefix(1);
        }
    }
    return out;
}

bool is_allowed_update_url(std::string_view url) {
    if (!is_allowed_web_url(url)) return false;
    if (starts_with_ignoring_case(url, "https://")) return true;
    return is_localhost_url(url);
}

Expected<std::string, std::string> update_check_url(std::string_view endpoint_template, std::string_view api_base_url,
                                                    const UpdateTarget& target) {
    std::string base(api_base_url);
    while (base.ends_with('/')) base.pop_back();
    std::string url = base + fill_update_endpoint(after_origin(endpoint_template), target);
    if (!is_allowed_update_url(url))
        return unexpected("Update address not allowed (https, or http to this computer only): " + one_line(url));
    return url;
}

}  // namespace dw
