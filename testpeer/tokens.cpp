#include "testpeer/tokens.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace dw::testpeer {

namespace {
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium failed to initialise");
}

std::string hex(const unsigned char* data, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.pop_back();
    return out;
}
}  // namespace

std::string random_token(std::string_view prefix) {
    ensure_sodium();
    std::array<unsigned char, 32> raw{};
    randombytes_buf(raw.data(), raw.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string encoded(sodium_base64_ENCODED_LEN(raw.size(), variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), raw.size(), variant);
    encoded.resize(encoded.size() - 1);
    return std::string(prefix) + encoded;
}

std::string random_id(std::string_view prefix) {
    ensure_sodium();
    std::array<unsigned char, 16> raw{};
    randombytes_buf(raw.data(), raw.size());
    return std::string(prefix) + hex(raw.data(), raw.size());
}

std::string token_hash(std::string_view token) {
    ensure_sodium();
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return hex(digest.data(), digest.size());
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace dw::testpeer
