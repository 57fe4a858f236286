#include "gtk/url_opener.hpp"

#include <gio/gio.h>

#include <string>

#include "gtk/gobject_ptr.hpp"

namespace dw::gtk {

Expected<void, std::string> DesktopUrlOpener::open_url(std::string_view url) {
    const std::string uri(url);
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        GErrorPtr error(raw);
        return unexpected(error_text(error.get()));
    }
    return {};
}

}  // namespace dw::gtk
