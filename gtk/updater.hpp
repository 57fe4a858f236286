// The updater the pages' update flow talks to. It knows where updates are announced and
// the key that signs them; checking, downloading and installing come later, and until
// then a check finds no update.
#pragma once

#include <string>

#include "desktop/shell/command_reply.hpp"

namespace dw::gtk {

class Updater {
public:
    Updater(std::string endpoint, std::string public_key);

    // The reply of the pages' check: null when no newer version exists.
    CommandResult check();

    const std::string& endpoint() const { return endpoint_; }

private:
    std::string endpoint_;
    std::string public_key_;
};

}  // namespace dw::gtk
