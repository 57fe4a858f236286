#include "desktop/server/token_protection.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "core/unicode.hpp"
#include "windows/error_text.hpp"
// The system headers before the data-protection declarations, as Windows needs them.
#include "winapi/windows.hpp"
#include "winapi/dpapi.hpp"

namespace dw {

namespace {

// Memory handed out by the data-protection calls.
struct LocalDeleter {
    void operator()(BYTE* p) const { LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalDeleter>;

// Clears a copy of a token; the volatile writes are not optimised away.
void wipe(void* data, std::size_t size) {
    auto* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// What keeps this user's key from opening a protected token, and the way out.
std::string key_problem(DWORD error) {
#ifdef _WIN32
    return "it was protected for another Windows user or on another computer (" + windows_error_text(error) +
           "); sign in to Windows as the user who linked this computer, or sign out and link it again";
#else
    std::string problem = sim::data_protection_key_problem();
    return problem.empty() ? windows_error_text(error) : problem;
#endif
}

}  // namespace

Expected<std::string, std::string> protect_token(std::string_view token) {
    if (token.empty()) return std::string();
    std::vector<BYTE> plain(token.begin(), token.end());
    DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()};
    DATA_BLOB out{0, nullptr};
    BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    wipe(plain.data(), plain.size());
    if (!ok) return unexpected(std::string("CryptProtectData failed"));
    LocalBytes held(out.pbData);
    return base64_encode(out.pbData, out.cbData);
}

Expected<std::string, std::string> unprotect_token(std::string_view stored) {
    if (stored.empty()) return std::string(stored);
    std::optional<std::vector<unsigned char>> sealed = base64_decode(stored);
    if (!sealed || sealed->empty()) return std::string(stored);
    DATA_BLOB in{static_cast<DWORD>(sealed->size()), sealed->data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        const DWORD error = GetLastError();
        if (error != static_cast<DWORD>(NTE_BAD_KEY_STATE)) return std::string(stored);
        return unexpected(key_problem(error));
    }
    LocalBytes held(out.pbData);
    std::string token(reinterpret_cast<const char*>(out.pbData), out.cbData);
    wipe(out.pbData, out.cbData);
    if (!is_valid_utf8(token)) return std::string(stored);
    return token;
}

}  // namespace dw
