// Minisign keys and signatures, checked with libsodium.
//
// A public-key file is two lines: an untrusted comment, and the base64 of "Ed", the
// 8-byte key id and the 32-byte Ed25519 key. A signature file is four lines: an untrusted
// comment; the base64 of the algorithm ("Ed": the file itself is signed; "ED": its
// BLAKE2b-512 hash is), the key id and the 64-byte signature; "trusted comment: " and
// the comment; the base64 of the global signature, made over the 64 signature bytes
// followed by the trusted comment. Only the trusted comment is covered by a signature;
// the untrusted one means nothing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { Plain, Prehashed };

struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file.
Expected<PublicKey, std::string> read_public_key_file(std::string_view text);
// The updater's setting: the base64 form of a public-key file.
Expected<PublicKey, std::string> read_public_key_setting(std::string_view base64_of_file);

// The text of a signature file.
Expected<Signature, std::string> read_signature(std::string_view text);

// A key id as minisign shows it: the id read as a little-endian number, in upper-case
// hexadecimal without leading zeros.
std::string key_id_text(const KeyId& id);

// The signature was made with `key` and its trusted comment is the one signed. Needs no
// file, so a manifest can be judged before anything is downloaded.
Expected<void, std::string> verify_trusted_comment(const Signature& signature, const PublicKey& key);

// The signature was made with `key` over `content` (the whole file).
Expected<void, std::string> verify_content(const Signature& signature, const PublicKey& key,
                                           std::span<const std::uint8_t> content);
// The same for a file, read in chunks for the prehashed form.
Expected<void, std::string> verify_file(const Signature& signature, const PublicKey& key,
                                        const std::filesystem::path& file);

}  // namespace dw::minisign
