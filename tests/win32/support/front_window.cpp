#include "tests/win32/support/front_window.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dw::test {

std::filesystem::path program_folder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

FrontWindow::FrontWindow(const std::filesystem::path& program, const std::wstring& title) {
    // The helper writes its window's handle to standard output once the window is in front.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) throw std::runtime_error("no pipe");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::wstring command = L"\"" + program.wstring() + L"\" " + title;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    const BOOL started =
        CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        throw std::runtime_error("the helper program did not start");
    }
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(read_end, &c, 1, &got, nullptr) && got == 1 && c != '\n') line.push_back(c);
    CloseHandle(read_end);
    if (!line.empty()) window_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(line)));
    if (!window_) {
        TerminateProcess(info_.hProcess, 1);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
        throw std::runtime_error("the helper program showed no window");
    }
}

FrontWindow::~FrontWindow() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

}  // namespace dw::test
