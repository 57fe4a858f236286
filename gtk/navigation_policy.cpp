#include "gtk/navigation_policy.hpp"

#include "gtk/page_scheme.hpp"
#include "ui/native/permissions.hpp"

namespace dw::gtk {

NavigationVerdict decide_navigation(const NavigationRequest& r) {
    if (!r.new_window && is_own_page_uri(r.uri)) return NavigationVerdict::Allow;
    const bool primary_click = r.link_clicked && r.mouse_button == 1 && !r.alt && !r.meta;
    const bool wants_outside = r.new_window || r.ctrl || r.shift;
    if (primary_click && wants_outside && ui::page_permissions().opener_allows(r.uri))
        return NavigationVerdict::OpenOutside;
    return NavigationVerdict::Refuse;
}

}  // namespace dw::gtk
