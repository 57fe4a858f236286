#include "desktop/server/token_protection.hpp"

#include <sodium.h>

#include <memory>
#include <vector>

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

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string to_base64(const BYTE* data, std::size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

bool from_base64(std::string_view text, std::vector<unsigned char>& out) {
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t n = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return false;
    out.resize(n);
    return true;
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
    if (!sodium_ready()) return unexpected(std::string("base64 library unavailable"));
    std::vector<BYTE> plain(token.begin(), token.end());
    DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()};
    DATA_BLOB out{0, nullptr};
    BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    sodium_memzero(plain.data(), plain.size());
    if (!ok) return unexpected(std::string("CryptProtectData failed"));
    LocalBytes held(out.pbData);
    return to_base64(out.pbData, out.cbData);
}

Expected<std::string, std::string> unprotect_token(std::string_view stored) {
    if (stored.empty() || !sodium_ready()) return std::string(stored);
    std::vector<unsigned char> sealed;
    if (!from_base64(stored, sealed) || sealed.empty()) return std::string(stored);
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        const DWORD error = GetLastError();
        if (error != static_cast<DWORD>(NTE_BAD_KEY_STATE)) return std::string(stored);
        return unexpected(key_problem(error));
    }
    LocalBytes held(out.pbData);
    std::string token(reinterpret_cast<const char*>(out.pbData), out.cbData);
    sodium_memzero(out.pbData, out.cbData);
    if (!is_valid_utf8(token)) return std::string(stored);
    return token;
}

}  // namespace dw
