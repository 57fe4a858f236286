// A program with one visible window that it brings to the front, for the tests of the
// foreground hook: it raises EVENT_SYSTEM_FOREGROUND itself, since Wine does not when a
// window comes to the front. Then it writes the window's handle (decimal) and a line
// break to standard output, and runs until its window is closed.
//   dw_front_window.exe TITLE
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

constexpr wchar_t kClass[] = L"DuskwatchFrontWindow";

LRESULT CALLBACK front_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = front_wnd_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClass;
    if (!RegisterClassW(&window_class)) return 1;
    const wchar_t* title = command_line && *command_line ? command_line : L"Duskwatch front window";
    HWND window = CreateWindowExW(0, kClass, title, WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return 2;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, window, OBJID_WINDOW, CHILDID_SELF);
    const std::string line = std::to_string(reinterpret_cast<std::uintptr_t>(window)) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
