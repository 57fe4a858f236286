// Opens addresses with the desktop's default handler for their scheme (the browser for
// web links, the mail program for mailto), as the user's desktop settings choose it.
#pragma once

#include "desktop/shell/services.hpp"

namespace dw::gtk {

class DesktopUrlOpener final : public UrlOpener {
public:
    Expected<void, std::string> open_url(std::string_view url) override;
};

}  // namespace dw::gtk
