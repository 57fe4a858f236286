// The per-user folders of this desktop, after the XDG base-directory rules: a variable
// counts only when it holds an absolute path.
#pragma once

#include <filesystem>
#include <string_view>

namespace dw::gtk {

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>: the application data
// folder, where every state file of the program lives.
std::filesystem::path default_data_dir(std::string_view identifier);

// $XDG_RUNTIME_DIR/<identifier>, else `fallback`: for files that live as long as the
// session (the indicator's icon).
std::filesystem::path runtime_dir(std::string_view identifier, const std::filesystem::path& fallback);

}  // namespace dw::gtk
