// Where a page may go. A frame shows only the program's own pages; a link the page did
// not handle itself is given to the URL opener when it is clicked with the primary button,
// without Meta or Alt, with the target "_blank" or with Ctrl or Shift held, and its
// address is one the opener may open (mailto, tel, http, https); anything else goes
// nowhere, and no request opens a new window.
#pragma once

#include <string>

namespace dw::gtk {

struct NavigationRequest {
    std::string uri;
    bool new_window = false;    // a link with a target such as "_blank", or window.open
    bool link_clicked = false;  // the user (or a click on the element) followed a link
    unsigned mouse_button = 0;  // 1 = primary; 0 when not made with the mouse
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

enum class NavigationVerdict {
    Allow,        // load it in the frame
    OpenOutside,  // leave the page where it is and open the address with the URL opener
    Refuse,       // nothing happens
};

NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace dw::gtk
