// The update offer: the manifest the check endpoint answers with, its minisign signature
// and the signed trusted comment, judged as the check judges them, against a key of the
// target's own (its secret half signed the seed manifests and then was thrown away), and
// the public-key setting's reader.
#include <span>
#include <string>

#include "core/unicode.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/updater/manifest.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/release_version.hpp"
#include "desktop/updater/signed_release.hpp"
#include "desktop/updater/update_address.hpp"
#include "desktop/updater/update_check.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using dw::fuzz::require;

// The public-key file of the seeds' signing key.
constexpr std::string_view kSeedKeyFile =
    "untrusted comment: minisign public key 79D790BD3607F33C\n"
    "RWQ88wc2vZDXeXLi4o4HYmGU6budnkfwyGKXCHhJgIQcmN7W9nNo+euN\n";
// The package the seeds' signatures were made over.
constexpr std::string_view kSeedPackage = "the package\n";

const dw::minisign::PublicKey& seed_key() {
    static const dw::minisign::PublicKey key = [] {
        auto read = dw::minisign::read_public_key_file(kSeedKeyFile);
        if (!read) dw::fuzz::broken("the seed key reads");
        return *read;
    }();
    return key;
}

void valid_text(const std::string& text) { require(dw::is_valid_utf8(text), "a refusal is valid UTF-8"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = dw::fuzz::input_text(data, size);

    // The signature alone, as a manifest's `signature` or a .minisig file holds it.
    if (auto signature = dw::minisign::read_signature(text)) {
        (void)dw::minisign::verify_trusted_comment(*signature, seed_key());
        (void)dw::read_signed_release(signature->trusted_comment);
        const auto bytes = [](std::string_view t) {
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
        };
        (void)dw::minisign::verify_content(*signature, seed_key(), bytes(kSeedPackage));
        (void)dw::minisign::verify_content(*signature, seed_key(), bytes(text));
    }
    (void)dw::minisign::read_public_key_file(text);
    (void)dw::minisign::read_public_key_setting(text);
    (void)dw::read_release_version(text);
    (void)dw::read_signed_release(text);

    // The check's reply: a manifest, judged for this build's target.
    dw::HttpReply reply;
    reply.status = 200;
    reply.body = dw::json::sanitize_utf8(text);
    auto manifest = dw::decode_reply(reply, dw::read_update_manifest);
    if (!manifest) return 0;
    (void)dw::read_release_version(manifest->version);
    (void)dw::is_allowed_update_url(manifest->url);
    dw::UpdateTarget target{"linux", "x86_64", "0.1.0"};
    auto judged = dw::judge_manifest(std::move(*manifest), target, seed_key());
    if (!judged) valid_text(judged.error());
    return 0;
}
