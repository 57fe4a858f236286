#include "gtk/autostart.hpp"

#include <glib.h>

#include <cstdlib>
#include <string_view>

#include "core/files.hpp"
#include "gtk/gobject_ptr.hpp"

namespace dw::gtk {
namespace {

// Characters that make an argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quote_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos) return std::string(arg);
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The escapes of a string value, applied after the quoting; a field code's percent
// is doubled.
std::string escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '%': out += "%%"; break;
            default: out += c;
        }
    }
    return out;
}

bool key_is_false(GKeyFile* file, const char* key) {
    GError* raw = nullptr;
    const gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &raw);
    GErrorPtr error(raw);
    return !error && !value;
}

bool key_is_true(GKeyFile* file, const char* key) {
    GError* raw = nullptr;
    const gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &raw);
    GErrorPtr error(raw);
    return !error && value;
}

}  // namespace

std::string desktop_exec_value(std::string_view program, std::span<const std::string> args) {
    std::string line = quote_argument(program);
    for (const std::string& arg : args) line += ' ' + quote_argument(arg);
    return escape_string_value(line);
}

std::string autostart_entry_text(std::string_view name, std::string_view exec_value) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=";
    text += name;
    text += "\nExec=";
    text += exec_value;
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

std::filesystem::path xdg_config_home() {
    if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir == '/') return dir;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home == '/' ? home : g_get_home_dir()) / ".config";
}

XdgAutostart::XdgAutostart(std::filesystem::path entry_file, std::string name, std::string program,
                           std::vector<std::string> args)
    : entry_file_(std::move(entry_file)), name_(std::move(name)), program_(std::move(program)), args_(std::move(args)) {}

Expected<bool, std::string> XdgAutostart::is_enabled() {
    std::error_code ec;
    if (!std::filesystem::exists(entry_file_, ec)) return false;
    GKeyFile* file = g_key_file_new();
    GError* raw = nullptr;
    const bool loaded = g_key_file_load_from_file(file, entry_file_.c_str(), G_KEY_FILE_NONE, &raw);
    GErrorPtr error(raw);
    // An entry the session cannot read starts nothing either.
    const bool enabled = loaded && !key_is_true(file, "Hidden") && !key_is_false(file, "X-GNOME-Autostart-enabled");
    g_key_file_free(file);
    return enabled;
}

Expected<void, std::string> XdgAutostart::enable() {
    std::error_code ec;
    std::filesystem::create_directories(entry_file_.parent_path(), ec);
    if (ec) return unexpected("Failed to create the autostart folder: " + ec.message());
    auto written = write_file_atomic(entry_file_, autostart_entry_text(name_, desktop_exec_value(program_, args_)));
    if (!written) return unexpected("Failed to write the autostart entry: " + written.error());
    return {};
}

Expected<void, std::string> XdgAutostart::disable() {
    auto removed = remove_file(entry_file_);
    if (!removed) return unexpected("Failed to remove the autostart entry: " + removed.error());
    return {};
}

}  // namespace dw::gtk
