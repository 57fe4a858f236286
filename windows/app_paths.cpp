#include "windows/app_paths.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "windows/foreground.hpp"
#include "windows/wide.hpp"

namespace dw {
namespace {

constexpr std::string_view kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr DWORD kFirstBufferBytes = 2048;
constexpr DWORD kMaxBufferBytes = 64 * 1024;

class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The key's default value as UTF-16 units, with its type; nothing when it cannot be read
// within the size limit.
std::optional<std::pair<DWORD, std::vector<WCHAR>>> default_value(HKEY key) {
    std::vector<BYTE> buffer(kFirstBufferBytes);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        const LSTATUS rc = RegQueryValueExW(key, nullptr, nullptr, &type, buffer.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // The value may grow between two reads; the buffer never passes the limit.
            if (buffer.size() >= kMaxBufferBytes || size > kMaxBufferBytes) return std::nullopt;
            buffer.resize(std::min<std::size_t>(std::max<std::size_t>(size, buffer.size() * 2), kMaxBufferBytes));
            continue;
        }
        if (rc != ERROR_SUCCESS) return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
        std::vector<WCHAR> units(std::min<std::size_t>(size, buffer.size()) / sizeof(WCHAR));
        if (!units.empty()) std::memcpy(units.data(), buffer.data(), units.size() * sizeof(WCHAR));
        return std::pair{type, std::move(units)};
    }
}

}  // namespace

std::optional<std::string> app_paths_entry(HKEY root, std::string_view app_id) {
    OpenKey key;
    const WideString sub_key = to_wide(std::string(kAppPaths) + std::string(app_id));
    if (RegOpenKeyExW(root, sub_key.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return std::nullopt;
    auto value = default_value(key.get());
    if (!value) return std::nullopt;
    auto& [type, units] = *value;
    while (!units.empty() && units.back() == WCHAR{0}) units.pop_back();
    if (type == REG_MULTI_SZ) std::replace(units.begin(), units.end(), WCHAR{0}, WCHAR{'\n'});
    std::string text = from_wide_lossy(units.data(), units.size());
    const auto first = text.find_first_not_of('"');
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of('"') - first + 1);
    return text;
}

std::optional<std::string> display_name_for_exe_id(std::string_view app_id) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (auto path = app_paths_entry(root, app_id)) return exe_file_description(*path);
    }
    return std::nullopt;
}

}  // namespace dw
