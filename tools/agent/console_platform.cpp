#include "tools/agent/console_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "core/product.hpp"
#include "core/unicode.hpp"
#include "core/utf8_path.hpp"
#include "desktop/setup/prepare_data_dir.hpp"

namespace dw::agent {

#ifdef _WIN32

namespace {

std::string utf8_of(const wchar_t* text) {
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

HANDLE stop_event = nullptr;

BOOL WINAPI on_console_control(DWORD) {
    // Ctrl-C, Ctrl-Break, the console closing, log-off and shutdown all stop the agent.
    // The process ends from the main thread once the driver has stopped; for the last
    // three the system ends it when this handler returns, so the handler does not.
    SetEvent(stop_event);
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

std::string default_data_dir_text() {
    return "$DUSKWATCH_DATA_DIR, else %APPDATA%\\" + std::string(kAppIdentifier);
}

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return out;
    for (int i = 1; i < count; ++i) out.push_back(utf8_of(arguments[i]));
    LocalFree(arguments);
    return out;
}

std::filesystem::path default_data_dir() {
    if (const wchar_t* dir = _wgetenv(L"DUSKWATCH_DATA_DIR"); dir && *dir) return std::filesystem::path(dir);
    PWSTR roaming = nullptr;
    std::filesystem::path out = "duskwatch-data";
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming))) {
        out = std::filesystem::path(roaming) / kAppIdentifier;
    }
    CoTaskMemFree(roaming);
    return out;
}

void arm_stop_request() {
    // Lines on the console are UTF-8, and a diagnostic line leaves at once even when
    // standard error is a pipe or a file (the C runtime would buffer it then).
    SetConsoleOutputCP(CP_UTF8);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

void wait_for_stop() { WaitForSingleObject(stop_event, INFINITE); }

#else

namespace {
sigset_t stop_signals;
}

std::string default_data_dir_text() {
    const std::string name(kAppIdentifier);
    return "$DUSKWATCH_DATA_DIR, else\n"
           "                  $XDG_DATA_HOME/" + name + ", else ~/.local/share/" + name;
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv + (argc > 0 ? 1 : 0), argv + argc}; }

std::filesystem::path default_data_dir() {
    if (const char* dir = std::getenv("DUSKWATCH_DATA_DIR"); dir && *dir) return path_from_utf8(dir);
    // The desktop program's folder: one user, one state, whichever of the two runs.
    return xdg_data_dir();
}

void arm_stop_request() {
    // Blocked in every thread started later, so that only sigwait sees them.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
}

void wait_for_stop() {
    int received = 0;
    sigwait(&stop_signals, &received);
}

#endif  // _WIN32

}  // namespace dw::agent
