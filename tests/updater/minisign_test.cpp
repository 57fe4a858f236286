// The minisign check against keys and signatures made by Debian's minisign tool.
#include <gtest/gtest.h>

#include "desktop/updater/minisign.hpp"
#include "tests/updater/support/programs.hpp"

using namespace dw;
using dw::test::MinisignKey;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

minisign::PublicKey key_of(const MinisignKey& key) {
    auto read = minisign::read_public_key_setting(key.public_key_setting());
    EXPECT_TRUE(read) << read.error();
    return read ? *read : minisign::PublicKey{};
}

minisign::Signature signature_of(const std::string& text) {
    auto read = minisign::read_signature(text);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : minisign::Signature{};
}

// The signature file with its trusted comment line replaced.
std::string with_comment(const std::string& signature, const std::string& comment) {
    const std::string line = "\ntrusted comment: ";
    const auto start = signature.find(line) + line.size();
    const auto end = signature.find('\n', start);
    return signature.substr(0, start) + comment + signature.substr(end);
}

}  // namespace

TEST(Minisign, APackageVerifiesOnlyAsSignedWithTheKey) {
    const MinisignKey key;
    const MinisignKey other;
    const std::string package = "\x7f" "ELF the new program \x00\x01\x02 with binary bytes";
    std::string flipped = package;
    flipped[7] ^= 0x01;

    struct Case {
        const char* name;
        const MinisignKey& signer;
        bool legacy;
        const std::string& content;
        const char* error;  // nullptr: verifies
    };
    const Case cases[] = {
        {"prehashed", key, false, package, nullptr},
        {"plain", key, true, package, nullptr},
        {"prehashed, one byte flipped", key, false, flipped, "Update package signature does not verify"},
        {"plain, one byte flipped", key, true, flipped, "Update package signature does not verify"},
        {"another key", other, false, package, "Update signed with key "},
        {"truncated", key, false, package.substr(0, package.size() - 1), "Update package signature does not verify"},
    };
    const auto public_key = key_of(key);
    const test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto signature = signature_of(c.signer.sign_bytes(package, "version:0.1.8", c.legacy));
        EXPECT_EQ(signature.algorithm, c.legacy ? minisign::Algorithm::Plain : minisign::Algorithm::Prehashed);
        test::write_whole(dir.path() / "package", c.content);
        auto in_memory = minisign::verify_content(signature, public_key, bytes_of(c.content));
        auto from_file = minisign::verify_file(signature, public_key, dir.path() / "package");
        if (!c.error) {
            EXPECT_TRUE(in_memory) << in_memory.error();
            EXPECT_TRUE(from_file) << from_file.error();
        } else {
            ASSERT_FALSE(in_memory);
            ASSERT_FALSE(from_file);
            EXPECT_TRUE(in_memory.error().starts_with(c.error)) << in_memory.error();
            EXPECT_EQ(from_file.error(), in_memory.error());
        }
    }
}

TEST(Minisign, AnotherKeysSignatureIsRefusedBeforeAnythingElse) {
    const MinisignKey key;
    const MinisignKey other;
    const auto signature = signature_of(other.sign_bytes("x", "version:0.1.8"));
    auto checked = minisign::verify_trusted_comment(signature, key_of(key));
    ASSERT_FALSE(checked);
    EXPECT_NE(signature.key_id, key_of(key).key_id);
    EXPECT_EQ(checked.error(), "Update signed with key " + minisign::key_id_text(signature.key_id) +
                                   ", not with the updater's key " + minisign::key_id_text(key_of(key).key_id));
}

TEST(Minisign, TheTrustedCommentIsCoveredByTheGlobalSignature) {
    const MinisignKey key;
    const std::string comment = "timestamp:1735689600\tfile:duskwatch\ttarget:linux arch:x86_64 version:0.1.8";
    const std::string text = key.sign_bytes("package", comment);
    const auto public_key = key_of(key);

    const auto signature = signature_of(text);
    EXPECT_EQ(signature.trusted_comment, comment);
    EXPECT_TRUE(minisign::verify_trusted_comment(signature, public_key));

    for (const std::string& changed : {std::string("timestamp:1735689600\tfile:duskwatch\ttarget:linux arch:x86_64 version:0.1.9"),
                                       comment + " ", std::string()}) {
        SCOPED_TRACE(changed);
        const auto tampered = signature_of(with_comment(text, changed));
        auto checked = minisign::verify_trusted_comment(tampered, public_key);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), "Update signature's trusted comment does not verify");
        // The package's own signature does not cover the comment.
        EXPECT_TRUE(minisign::verify_content(tampered, public_key, bytes_of(std::string("package"))));
    }
}

TEST(Minisign, KeysAndSignaturesMustBeWellFormed) {
    const MinisignKey key;
    const std::string setting = key.public_key_setting();
    const auto pub = key_of(key);
    // Minisign's own key file: the id in its comment is the one read from the key line.
    const std::string file_text = test::run_program({"sh", "-c", "echo " + setting + " | base64 -d"}).output;
    EXPECT_TRUE(file_text.starts_with("untrusted comment: minisign public key " + minisign::key_id_text(pub.key_id) +
                                      "\n"))
        << file_text;
    // Written as minisign writes it, with no leading zeros.
    EXPECT_EQ(minisign::key_id_text({0xF4, 0xC4, 0xD7, 0x20, 0xB6, 0x79, 0x39, 0x0F}), "F3979B620D7C4F4");
    EXPECT_EQ(minisign::key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
    EXPECT_EQ(minisign::key_id_text({}), "0");
    // The whole file in padded base64, on one line: its length follows the key id's digits.
    EXPECT_EQ(setting.size(), (file_text.size() + 2) / 3 * 4);
    EXPECT_EQ(setting.find_first_of("\n\r "), std::string::npos);

    for (const std::string& bad : {std::string(), std::string("not base64!"), setting.substr(0, 100),
                                   file_text /* the file itself, not its base64 */}) {
        auto read = minisign::read_public_key_setting(bad);
        ASSERT_FALSE(read) << bad;
        EXPECT_TRUE(read.error().starts_with("Invalid updater public key: ")) << read.error();
    }

    const std::string good = key.sign_bytes("p", "version:0.1.8");
    const auto lines_at = [&](std::size_t n) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) at = good.find('\n', at) + 1;
        return at;
    };
    std::string crlf;
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(minisign::read_signature(crlf));
    EXPECT_TRUE(minisign::read_signature(good.substr(0, good.size() - 1)));  // no final line break

    const std::string unknown_algorithm = [&] {
        std::string s = good;
        s.replace(lines_at(1), 2, "RX");  // "RW"/"RU" encode "Ed"/"ED"
        return s;
    }();
    const std::string cases[] = {
        "",
        good.substr(0, lines_at(3)),                       // no global signature
        good + "extra line\n",
        "comment: x\n" + good.substr(lines_at(1)),         // not an untrusted comment
        good.substr(0, lines_at(2)) + "comment: x\n" + good.substr(lines_at(3)),
        good.substr(0, lines_at(1)) + "AAAA\n" + good.substr(lines_at(2)),
        unknown_algorithm,
    };
    for (const auto& text : cases) {
        auto read = minisign::read_signature(text);
        ASSERT_FALSE(read) << text;
        EXPECT_TRUE(read.error().starts_with("Invalid update signature: ")) << read.error();
    }
}
