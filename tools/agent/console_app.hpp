// The application handle of the headless agent: notifications and the tray title go to
// standard output as lines, and so do the link's events; the other events to the pages
// are printed only when asked.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "desktop/app/app_handle.hpp"

namespace dw::agent {

class ConsoleApp final : public AppHandle {
public:
    ConsoleApp(std::filesystem::path data_dir, bool print_events);

    Expected<std::filesystem::path, std::string> app_data_dir() const override { return data_dir_; }
    Expected<void, std::string> show_notification(std::string_view title, std::string_view body) override;
    Expected<void, std::string> emit_to_all_pages(std::string_view event, std::string_view payload_json) override;
    TrayIcon* tray_by_id(std::string_view id) override;

private:
    class Tray final : public TrayIcon {
    public:
        explicit Tray(ConsoleApp& owner) : owner_(owner) {}
        Expected<void, std::string> set_title(std::string_view title) override;

    private:
        ConsoleApp& owner_;
    };

    void line(const std::string& text);

    std::filesystem::path data_dir_;
    bool print_events_;
    std::mutex mutex_;  // one line at a time; guards last_title_
    std::string last_title_;
    Tray tray_{*this};
};

}  // namespace dw::agent
