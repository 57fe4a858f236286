// Start at login as an XDG autostart entry: a desktop entry in the user's configuration
// folder ($XDG_CONFIG_HOME/autostart) that starts this executable with the launch
// arguments. The desktop's session reads it at login; a desktop's own start-up settings
// switch it off with Hidden or X-GNOME-Autostart-enabled, which counts as disabled.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/services.hpp"

namespace dw::gtk {

// The Exec value of a desktop entry that runs `program` with `args`: each argument
// quoted where the format requires it, then written with the format's string escapes.
std::string desktop_exec_value(std::string_view program, std::span<const std::string> args);

// The whole entry.
std::string autostart_entry_text(std::string_view name, std::string_view exec_value);

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path xdg_config_home();

class XdgAutostart final : public Autostart {
public:
    XdgAutostart(std::filesystem::path entry_file, std::string name, std::string program,
                 std::vector<std::string> args);

    Expected<bool, std::string> is_enabled() override;
    Expected<void, std::string> enable() override;
    Expected<void, std::string> disable() override;

    const std::filesystem::path& entry_file() const { return entry_file_; }

private:
    std::filesystem::path entry_file_;
    std::string name_;
    std::string program_;
    std::vector<std::string> args_;
};

}  // namespace dw::gtk
