#include "desktop/updater/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/files.hpp"
#include "core/unique_fd.hpp"

namespace dw::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a file; a final line break ends the last line, "\r\n" counts as one break.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Base64 (standard alphabet, padded) of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t size) {
    if (!sodium_ready()) return std::nullopt;
    std::vector<std::uint8_t> out(size + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (end != text.data() + text.size() || length != size) return std::nullopt;
    out.resize(size);
    return out;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t offset) {
    std::memcpy(to.data(), from.data() + offset, N);
}

Expected<void, std::string> check_key_id(const Signature& signature, const PublicKey& key) {
    if (signature.key_id == key.key_id) return {};
    return unexpected("Update signed with key " + key_id_text(signature.key_id) + ", not with the updater's key " +
                      key_id_text(key.key_id));
}

Expected<void, std::string> verify_digest_input(const Signature& signature, const PublicKey& key,
                                                std::span<const std::uint8_t> message) {
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return unexpected(std::string("Update package signature does not verify"));
    return {};
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Expected<PublicKey, std::string> read_public_key_file(std::string_view text) {
    auto fail = [](std::string detail) { return unexpected("Invalid updater public key: " + detail); };
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return fail("not a minisign public-key file");
    const auto bytes = decode_base64(lines[1], 2 + 8 + 32);
    if (!bytes) return fail("the key line is not the base64 of a key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("not an Ed25519 key");
    PublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    return key;
}

Expected<PublicKey, std::string> read_public_key_setting(std::string_view base64_of_file) {
    if (!sodium_ready()) return unexpected(std::string("Invalid updater public key: libsodium is not available"));
    std::string file(base64_of_file.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), base64_of_file.data(),
                          base64_of_file.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != base64_of_file.data() + base64_of_file.size())
        return unexpected(std::string("Invalid updater public key: not base64 text"));
    file.resize(length);
    return read_public_key_file(file);
}

Expected<Signature, std::string> read_signature(std::string_view text) {
    auto fail = [](std::string detail) { return unexpected("Invalid update signature: " + detail); };
    const auto lines = lines_of(text);
    if (lines.size() != 4) return fail("a minisign signature has four lines");
    if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the first line is not an untrusted comment");
    if (!lines[2].starts_with(kTrustedPrefix)) return fail("the third line is not a trusted comment");

    const auto bytes = decode_base64(lines[1], 2 + 8 + 64);
    if (!bytes) return fail("the signature line is not the base64 of a signature");
    Signature sig;
    const char a = static_cast<char>((*bytes)[0]);
    const char b = static_cast<char>((*bytes)[1]);
    if (a == 'E' && b == 'd') {
        sig.algorithm = Algorithm::Plain;
    } else if (a == 'E' && b == 'D') {
        sig.algorithm = Algorithm::Prehashed;
    } else {
        return fail("unsupported signature algorithm");
    }
    copy_into(sig.key_id, *bytes, 2);
    copy_into(sig.signature, *bytes, 10);
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

    const auto global = decode_base64(lines[3], 64);
    if (!global) return fail("the last line is not the base64 of a global signature");
    copy_into(sig.global_signature, *global, 0);
    return sig;
}

std::string key_id_text(const KeyId& id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out += kDigits[*it >> 4];
        out += kDigits[*it & 0x0F];
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : out.substr(first);
}

Expected<void, std::string> verify_trusted_comment(const Signature& signature, const PublicKey& key) {
    if (auto same = check_key_id(signature, key); !same) return same;
    if (!sodium_ready()) return unexpected(std::string("libsodium is not available"));
    std::vector<std::uint8_t> signed_part(signature.signature.begin(), signature.signature.end());
    signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_part.data(), signed_part.size(),
                                    key.key.data()) != 0)
        return unexpected(std::string("Update signature's trusted comment does not verify"));
    return {};
}

Expected<void, std::string> verify_content(const Signature& signature, const PublicKey& key,
                                           std::span<const std::uint8_t> content) {
    if (auto same = check_key_id(signature, key); !same) return same;
    if (!sodium_ready()) return unexpected(std::string("libsodium is not available"));
    if (signature.algorithm == Algorithm::Plain) return verify_digest_input(signature, key, content);
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), content.data(), content.size(), nullptr, 0);
    return verify_digest_input(signature, key, digest);
}

Expected<void, std::string> verify_file(const Signature& signature, const PublicKey& key,
                                        const std::filesystem::path& file) {
    if (auto same = check_key_id(signature, key); !same) return same;
    if (!sodium_ready()) return unexpected(std::string("libsodium is not available"));
    auto unreadable = [&](std::string why) { return unexpected("Cannot read the update package: " + why); };
    if (signature.algorithm == Algorithm::Plain) {
        // The plain form signs the file itself, which must therefore be in memory whole.
        auto content = read_file(file);
        if (!content) return unreadable(content.error().message);
        return verify_digest_input(signature, key,
                                   std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
    }
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return unreadable(errno_text());
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable(errno_text());
        }
        if (n == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_digest_input(signature, key, digest);
}

}  // namespace dw::minisign
