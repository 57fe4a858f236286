#include "core/uuid.hpp"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#include <fmt/format.h>
#else
#include <sys/random.h>
#endif

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace dw {

namespace {

// Bytes from the operating system's cryptographic random source.
Expected<void, std::string> random_bytes(std::uint8_t* out, std::size_t size) {
#ifdef _WIN32
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) return unexpected(fmt::format("BCryptGenRandom failed (0x{:08X})", static_cast<ULONG>(status)));
#else
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(std::error_code(errno, std::generic_category()).message());
        }
        got += static_cast<std::size_t>(n);
    }
#endif
    return {};
}

}  // namespace

Expected<std::string, std::string> uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    if (auto filled = random_bytes(b.data(), b.size()); !filled) return unexpected(std::move(filled).error());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace dw
