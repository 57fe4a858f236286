#include "desktop/server/token_protection.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "core/json.hpp"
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

std::string unprotect_token(std::string_view stored) {
    if (stored.empty()) return std::string(stored);
    std::optional<std::vector<unsigned char>> sealed = base64_decode(stored);
    if (!sealed || sealed->empty()) return std::string(stored);
    DATA_BLOB in{static_cast<DWORD>(sealed->size()), sealed->data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string(stored);
    LocalBytes held(out.pbData);
    std::string token(reinterpret_cast<const char*>(out.pbData), out.cbData);
    wipe(out.pbData, out.cbData);
    if (json::sanitize_utf8(token) != token) return std::string(stored);
    return token;
}

}  // namespace dw
