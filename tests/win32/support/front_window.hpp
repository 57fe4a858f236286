// Starts the helper program dw_front_window.exe (from this program's folder, or a copy
// of it under another name) and closes it again.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace dw::test {

// This program's folder, where the build puts every program.
std::filesystem::path program_folder();

class FrontWindow {
public:
    // Starts `program` with a window titled `title`, brought to the front; returns once
    // the window exists.
    FrontWindow(const std::filesystem::path& program, const std::wstring& title);
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;
    ~FrontWindow();

    HWND window() const { return window_; }
    DWORD process_id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_{};
    HWND window_ = nullptr;
};

}  // namespace dw::test
