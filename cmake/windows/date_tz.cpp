// The date library's time zones for the Windows build: its tz.cpp, reading the zone
// database from the "tzdata" folder next to the program rather than from a download.
#include "tz.cpp"

#include <windows.h>

#include <string>

namespace {

// The folder as the library's narrow file streams open it (the ANSI code page); a path
// that code page cannot spell is given in its short form.
std::string ansi_path(const std::wstring& wide) {
    auto convert = [](const std::wstring& text, bool& lossy) {
        BOOL used_default = FALSE;
        const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr,
                                             &used_default);
        std::string out(size > 0 ? size : 0, '\0');
        if (size > 0) {
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out.data(), size, nullptr,
                                &used_default);
            out.resize(size - 1);
        }
        lossy = used_default != FALSE;
        return out;
    };
    bool lossy = false;
    std::string narrow = convert(wide, lossy);
    if (!lossy) return narrow;
    std::wstring short_form(32768, L'\0');
    const DWORD length = GetShortPathNameW(wide.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
    if (length == 0 || length >= short_form.size()) return narrow;
    short_form.resize(length);
    return convert(short_form, lossy);
}

std::wstring program_folder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return L".";
    path.resize(length);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

const bool tzdata_folder_set = [] {
    date::set_install(ansi_path(program_folder() + L"\\tzdata"));
    return true;
}();

}  // namespace
