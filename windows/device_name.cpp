// Device name from the environment or the hostname command.
#include "windows/device_name.hpp"

#include <optional>

#include "core/unicode.hpp"
#include "windows/unique_handle.hpp"
#include "windows/wide.hpp"
#include "winapi/windows.hpp"

namespace dw {
namespace {

constexpr std::size_t kMaxCharacters = 80;
// More than any host name; the rest of a runaway output is read and dropped.
constexpr std::size_t kOutputLimit = 64 * 1024;

std::optional<std::string> computer_name_variable() {
    const WideString name = to_wide("COMPUTERNAME");
    const DWORD needed = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    WideString value(needed, WCHAR{0});
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), needed);
    if (length == 0 || length >= needed) return std::nullopt;
    return from_wide(value.data(), length);
}

// The standard output of `hostname` when it ran and exited with 0.
std::optional<std::string> hostname_output() {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) return std::nullopt;
    UniqueHandle read_end(read_raw);
    UniqueHandle write_end(write_raw);
    // Only the writing end goes to the child.
    if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) return std::nullopt;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end.get();
    startup.hStdError = nullptr;
    PROCESS_INFORMATION info{};
    WideString command = to_wide("hostname");
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
        return std::nullopt;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    write_end.reset();  // the child has its own; the read ends when the child's is closed

    std::string output;
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        if (output.size() < kOutputLimit) output.append(chunk, got);
    }
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 1;
    if (!GetExitCodeProcess(process.get(), &exit_code) || exit_code != 0) return std::nullopt;
    if (!is_valid_utf8(output)) return std::nullopt;
    return output;
}

}  // namespace

std::string device_name() {
    if (auto name = computer_name_variable()) {
        const std::string_view trimmed = trim_white_space(*name);
        if (!trimmed.empty()) return sanitize_device_name(trimmed);
    }
    if (auto output = hostname_output()) {
        const std::string_view trimmed = trim_white_space(*output);
        if (!trimmed.empty()) return sanitize_device_name(trimmed);
    }
    return sanitize_device_name("Unknown device");
}

std::string sanitize_device_name(std::string_view text) {
    // Callers hand over valid text; anything else is made valid before it is counted.
    const std::string valid = is_valid_utf8(text) ? std::string(text) : utf16_to_utf8_lossy(utf8_to_utf16(text));
    const std::string_view trimmed = trim_white_space(valid);
    if (trimmed.empty()) return "Unknown device";
    return std::string(first_scalar_values(trimmed, kMaxCharacters));
}

}  // namespace dw
