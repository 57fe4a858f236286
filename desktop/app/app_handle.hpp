// What the background threads (driver, pairing) reach of the desktop shell: the data
// folder, desktop notifications, events to the open pages and the tray icon. The GTK
// shell implements it; tests use a recording fake.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // An empty title clears the text shown next to the icon.
    virtual Expected<void, std::string> set_title(std::string_view title) = 0;
};

// Implementations are safe to call from any thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual Expected<std::filesystem::path, std::string> app_data_dir() const = 0;
    virtual Expected<void, std::string> show_notification(std::string_view title, std::string_view body) = 0;
    // `payload_json` is one JSON value as text, sent to every open page.
    virtual Expected<void, std::string> emit_to_all_pages(std::string_view event, std::string_view payload_json) = 0;
    // The same for a tick: a snapshot whose only news is a clock the pages show (the
    // countdown's seconds), made obsolete by the next payload of its event. A hidden page
    // may get only the newest, by the time it is shown or anything else reaches it.
    virtual Expected<void, std::string> emit_tick_to_all_pages(std::string_view event, std::string_view payload_json) {
        return emit_to_all_pages(event, payload_json);
    }
    // The tray icon of that id ("main-tray"), or nullptr; owned by the shell.
    virtual TrayIcon* tray_by_id(std::string_view id) = 0;
};

}  // namespace dw
