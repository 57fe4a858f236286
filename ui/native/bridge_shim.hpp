// The page side of the command bridge (ui/bridge/shim.js), embedded by the build step.
#pragma once

#include <string>
#include <string_view>

namespace dw::ui {

// The shim's text: one function expression that takes the window's label.
std::string_view bridge_shim_source();

// The script a shell injects into the window's pages before their own scripts: the shim
// called with `label`.
std::string bridge_shim_script(std::string_view label);

}  // namespace dw::ui
