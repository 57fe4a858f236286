// Application identity from a window's process image path and version resource.
#include "windows/foreground.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/unicode.hpp"
#include "windows/monitor.hpp"
#include "windows/unique_handle.hpp"
#include "windows/wide.hpp"

namespace dw {
namespace {

constexpr DWORD kImagePathUnits = 1024;

// The part after the last '\' or '/'.
std::string_view file_name_part(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string display_name_from_file(std::string_view file) {
    if (file.size() >= 4 && (file.ends_with(".exe") || file.ends_with(".EXE"))) file.remove_suffix(4);
    return std::string(file);
}

}  // namespace

void CALLBACK on_foreground_win_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG id_object, LONG, DWORD, DWORD) {
    if (event != EVENT_SYSTEM_FOREGROUND || id_object != OBJID_WINDOW) return;
    if (auto app = foreground_process_info(hwnd)) post_monitor_event(MonitorEvent::Foreground{std::move(*app)});
}

std::optional<ForegroundApp> foreground_process_info(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == 0 || pid == GetCurrentProcessId()) return std::nullopt;

    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    std::array<WCHAR, kImagePathUnits> buffer{};
    DWORD size = kImagePathUnits;
    const BOOL queried = QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size);
    process.reset();
    if (!queried) return std::nullopt;

    const std::string full_path = from_wide_lossy(buffer.data(), std::min(size, kImagePathUnits));
    const std::string_view trimmed = trim_white_space(full_path);
    if (trimmed.empty()) return std::nullopt;
    const std::string_view file = file_name_part(trimmed);
    if (file.empty()) return std::nullopt;
    std::string app_id = ascii_lower(file);
    if (app_id.size() < 4 || !app_id.ends_with(".exe")) return std::nullopt;

    ForegroundApp app;
    app.app_id = std::move(app_id);
    if (auto description = exe_file_description(full_path)) {
        app.display_name = std::move(*description);
    } else {
        app.display_name = display_name_from_file(file);
    }
    return app;
}

std::optional<std::string> exe_file_description(std::string_view path) {
    const WideString wide_path = to_wide(path);
    const DWORD size = GetFileVersionInfoSizeW(wide_path.c_str(), nullptr);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> block(size, 0);
    if (!GetFileVersionInfoW(wide_path.c_str(), 0, size, block.data())) return std::nullopt;

    LPVOID table = nullptr;
    UINT table_bytes = 0;
    const WideString translation_key = to_wide("\\VarFileInfo\\Translation");
    if (!VerQueryValueW(block.data(), translation_key.c_str(), &table, &table_bytes) || !table || table_bytes < 4) {
        return std::nullopt;
    }
    const UINT entries = table_bytes / 4;
    for (UINT i = 0; i < entries; ++i) {
        WORD pair[2];
        std::memcpy(pair, static_cast<const BYTE*>(table) + i * 4, sizeof pair);
        const WideString sub_block =
            to_wide(fmt::format("\\StringFileInfo\\{:04x}{:04x}\\FileDescription", pair[0], pair[1]));
        LPVOID value = nullptr;
        UINT units = 0;
        if (!VerQueryValueW(block.data(), sub_block.c_str(), &value, &units) || !value || units == 0) continue;
        const auto* text = static_cast<const WCHAR*>(value);
        const std::size_t length = std::find(text, text + units, WCHAR{0}) - text;
        const std::string decoded = from_wide_lossy(text, length);
        const std::string_view description = trim_white_space(decoded);
        if (!description.empty()) return std::string(description);
    }
    return std::nullopt;
}

}  // namespace dw
