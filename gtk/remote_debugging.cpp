#include "gtk/remote_debugging.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace dw::gtk {

void close_remote_inspector() {
    // Names first: unsetenv moves the entries of `environ` under the loop.
    std::vector<std::string> names;
    for (char** entry = ::environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        const std::string_view name = text.substr(0, eq);
        if (name.starts_with("WEBKIT_INSPECTOR")) names.emplace_back(name);
    }
    for (const auto& name : names) ::unsetenv(name.c_str());
}

}  // namespace dw::gtk
