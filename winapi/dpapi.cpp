// Stand-in for Windows data protection: libsodium secretbox under a per-user key file.
#include "winapi/dpapi.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <pwd.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "winapi/errors.hpp"

namespace {

constexpr char kMagic[5] = {'D', 'W', 'D', 'P', 1};  // marker and format version
constexpr std::size_t kMagicSize = sizeof kMagic;
constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;
constexpr const char* kKeyFileName = "dpapi-user.key";

// Key material that is wiped when it goes out of scope.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::filesystem::path> key_folder() {
    if (const char* dir = std::getenv("DUSKWATCH_DPAPI_DIR"); dir && *dir) return std::filesystem::path(dir);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "duskwatch";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / ".config" / "duskwatch";
}

bool read_exact(int fd, unsigned char* out, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, out, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool write_exact(int fd, const unsigned char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Why the last unprotect on this thread could not use the user's key, for
// data_protection_key_problem.
thread_local std::string last_key_problem;

std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.native()) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Reads the key file; it must be a regular file of the current user that nobody else can
// read or write, holding exactly one key. `problem` says what is wrong with it otherwise.
enum class ReadResult { Ok, Missing, Bad };
ReadResult read_key_file(const std::filesystem::path& path, Key& key, std::string& problem) {
    const std::string again = "restore the key file it was sealed with, or sign out and link this computer again";
    dw::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) {
            problem = fmt::format("the key file {} is missing (were the tokens sealed under another home or "
                                  "configuration folder?); {}", path.string(), again);
            return ReadResult::Missing;
        }
        problem = fmt::format("the key file {} cannot be opened ({}); {}", path.string(), std::strerror(err), again);
        return ReadResult::Bad;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = fmt::format("the key file {} is not a regular file; {}", path.string(), again);
        return ReadResult::Bad;
    }
    if (st.st_uid != ::geteuid()) {
        problem = fmt::format("the key file {} belongs to another user (uid {}); {}", path.string(), st.st_uid, again);
        return ReadResult::Bad;
    }
    if ((st.st_mode & 077) != 0) {
        problem = fmt::format("the key file {} can be used by other users (mode {:04o}); make it private with: "
                              "chmod 600 {}", path.string(), st.st_mode & 07777, quoted(path));
        return ReadResult::Bad;
    }
    if (st.st_size != static_cast<off_t>(kKeySize) || !read_exact(fd.get(), key.bytes.data(), kKeySize)) {
        problem = fmt::format("the key file {} does not hold a key; {}", path.string(), again);
        return ReadResult::Bad;
    }
    return ReadResult::Ok;
}

// Creates the key file without ever exposing a partial one: the key is written to a
// private temporary file that is then linked into place. When another process won the
// race, its key is used.
bool create_key_file(const std::filesystem::path& path, Key& key) {
    if (!dw::create_private_dirs(path.parent_path())) return false;
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = path;
    tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    {
        dw::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) return false;
        randombytes_buf(key.bytes.data(), kKeySize);
        if (!write_exact(fd.get(), key.bytes.data(), kKeySize) || ::fsync(fd.get()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
    }
    int linked = ::link(tmp.c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp.c_str());
    if (linked == 0) return true;
    std::string ignored;
    return err == EEXIST && read_key_file(path, key, ignored) == ReadResult::Ok;
}

bool user_key(Key& key, bool create, std::string& problem) {
    if (!sodium_ready()) {
        problem = "the cryptography library could not be initialised";
        return false;
    }
    auto folder = key_folder();
    if (!folder) {
        problem = "there is no folder for the key file (neither HOME nor the user's home directory is known)";
        return false;
    }
    auto path = *folder / kKeyFileName;
    switch (read_key_file(path, key, problem)) {
        case ReadResult::Ok: return true;
        case ReadResult::Bad: return false;
        case ReadResult::Missing: return create && create_key_file(path, key);
    }
    return false;
}

// The key that seals one blob: the user key, or a key derived from it and the caller's
// entropy.
bool blob_key(const DATA_BLOB* entropy, bool create, Key& out, std::string& problem) {
    Key user;
    if (!user_key(user, create, problem)) return false;
    if (!entropy || entropy->cbData == 0) {
        out.bytes = user.bytes;
        return true;
    }
    if (!entropy->pbData) return false;
    return crypto_generichash(out.bytes.data(), kKeySize, entropy->pbData, entropy->cbData, user.bytes.data(),
                              kKeySize) == 0;
}

std::size_t wide_length(LPCWSTR s) {
    std::size_t n = 0;
    if (s)
        while (s[n] != 0) ++n;
    return n;
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

BYTE* copy_out(const unsigned char* data, std::size_t n) {
    auto* out = static_cast<BYTE*>(std::malloc(n > 0 ? n : 1));
    if (out && n > 0) std::memcpy(out, data, n);
    return out;
}

// Plain text inside the box: description length in UTF-16 units, the description, then
// the caller's data.
std::vector<unsigned char> inner_text(LPCWSTR descr, const DATA_BLOB& data) {
    std::size_t units = wide_length(descr);
    std::vector<unsigned char> out;
    out.reserve(4 + units * 2 + data.cbData);
    put_u32(out, static_cast<std::uint32_t>(units));
    for (std::size_t i = 0; i < units; ++i) {
        auto u = static_cast<std::uint16_t>(descr[i]);
        out.push_back(static_cast<unsigned char>(u & 0xFF));
        out.push_back(static_cast<unsigned char>(u >> 8));
    }
    out.insert(out.end(), data.pbData, data.pbData + data.cbData);
    return out;
}

}  // namespace

BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                             PVOID /*pvReserved*/, CRYPTPROTECT_PROMPTSTRUCT* /*pPromptStruct*/, DWORD dwFlags,
                             DATA_BLOB* pDataOut) {
    if (!pDataIn || !pDataOut || (pDataIn->cbData > 0 && !pDataIn->pbData)) return FALSE;
    if (dwFlags & CRYPTPROTECT_LOCAL_MACHINE) return FALSE;
    if (wide_length(szDataDescr) > 0xFFFF || pDataIn->cbData > 0x7FFFFFFF) return FALSE;
    Key key;
    std::string problem;
    if (!blob_key(pOptionalEntropy, true, key, problem)) return FALSE;

    std::vector<unsigned char> plain = inner_text(szDataDescr, *pDataIn);
    std::vector<unsigned char> blob(kMagicSize + kNonceSize + kMacSize + plain.size());
    std::memcpy(blob.data(), kMagic, kMagicSize);
    unsigned char* nonce = blob.data() + kMagicSize;
    randombytes_buf(nonce, kNonceSize);
    if (crypto_secretbox_easy(nonce + kNonceSize, plain.data(), plain.size(), nonce, key.bytes.data()) != 0)
        return FALSE;
    sodium_memzero(plain.data(), plain.size());

    BYTE* out = copy_out(blob.data(), blob.size());
    if (!out) return FALSE;
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(blob.size());
    return TRUE;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                               PVOID /*pvReserved*/, CRYPTPROTECT_PROMPTSTRUCT* /*pPromptStruct*/,
                               DWORD /*dwFlags*/, DATA_BLOB* pDataOut) {
    last_key_problem.clear();
    if (!pDataIn || !pDataOut || !pDataIn->pbData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::size_t n = pDataIn->cbData;
    const unsigned char* in = pDataIn->pbData;
    // Data this call did not produce.
    if (n < kMagicSize + kNonceSize + kMacSize + 4 || std::memcmp(in, kMagic, kMagicSize) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // From here on the blob is sealed; failing to open it is a problem of the key, as a
    // blob of another user is on Windows.
    auto key_failure = [](std::string problem) {
        last_key_problem = std::move(problem);
        SetLastError(static_cast<DWORD>(NTE_BAD_KEY_STATE));
        return FALSE;
    };
    Key key;
    std::string problem;
    // A missing key cannot open anything, so unprotecting never creates one.
    if (!blob_key(pOptionalEntropy, false, key, problem)) return key_failure(std::move(problem));

    const unsigned char* nonce = in + kMagicSize;
    const unsigned char* boxed = nonce + kNonceSize;
    const std::size_t boxed_size = n - kMagicSize - kNonceSize;
    std::vector<unsigned char> plain(boxed_size - kMacSize);
    if (crypto_secretbox_open_easy(plain.data(), boxed, boxed_size, nonce, key.bytes.data()) != 0) {
        const auto folder = key_folder();
        return key_failure(fmt::format(
            "the key file {} is not the key they were sealed with (or the sealed text was changed); restore the key "
            "file they were sealed with, or sign out and link this computer again",
            folder ? (*folder / kKeyFileName).string() : std::string(kKeyFileName)));
    }

    struct Wipe {
        std::vector<unsigned char>& v;
        ~Wipe() { sodium_memzero(v.data(), v.size()); }
    } wipe{plain};
    const std::size_t units = get_u32(plain.data());
    if (units > (plain.size() - 4) / 2) return FALSE;
    const unsigned char* descr = plain.data() + 4;
    const unsigned char* data = descr + units * 2;
    const std::size_t data_size = plain.size() - 4 - units * 2;

    LPWSTR descr_out = nullptr;
    if (ppszDataDescr) {
        descr_out = static_cast<LPWSTR>(std::malloc((units + 1) * sizeof(WCHAR)));
        if (!descr_out) return FALSE;
        for (std::size_t i = 0; i < units; ++i)
            descr_out[i] = static_cast<WCHAR>(descr[2 * i] | descr[2 * i + 1] << 8);
        descr_out[units] = 0;
    }
    BYTE* out = copy_out(data, data_size);
    if (!out) {
        std::free(descr_out);
        return FALSE;
    }
    if (ppszDataDescr) *ppszDataDescr = descr_out;
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(data_size);
    return TRUE;
}

std::string dw::sim::data_protection_key_problem() { return last_key_problem; }

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}

#endif  // _WIN32
