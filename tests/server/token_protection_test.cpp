// Token protection and the data-protection stand-in beneath it.
#include "desktop/server/token_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/files.hpp"
#include "tests/server/support/key_dir.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/dpapi.hpp"
#include "winapi/windows.hpp"

using namespace dw;

namespace {

struct Blob {
    DATA_BLOB blob{0, nullptr};
    Blob() = default;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob() { LocalFree(blob.pbData); }
    std::string text() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }
};

DATA_BLOB view(std::string& s) { return DATA_BLOB{static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(s.data())}; }

}  // namespace

TEST(TokenProtection, RoundTripIsRandomizedAndEmptyStaysEmpty) {
    auto a = protect_token("tok-\xC3\xA9");
    auto b = protect_token("tok-\xC3\xA9");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_NE(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              0u);
    EXPECT_EQ(unprotect_token(*a).value(), "tok-\xC3\xA9");
    EXPECT_EQ(*protect_token(""), "");
    EXPECT_EQ(unprotect_token("").value(), "");
}

TEST(TokenProtection, TextItDidNotProduceIsTakenAsItIs) {
    for (const std::string& s : {std::string("plain.jwt.text"), std::string("QUJDRA=="), std::string("not base64!"),
                                 std::string("QUJD")}) {
        auto token = unprotect_token(s);
        ASSERT_TRUE(token) << s;
        EXPECT_EQ(*token, s);
    }
}

// A sealed token that cannot be opened is never handed out as if it were the token.
TEST(TokenProtection, ASealedTokenThatCannotBeOpenedIsAnError) {
    auto sealed = protect_token("secret");
    ASSERT_TRUE(sealed);
    std::string tampered = *sealed;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    auto changed = unprotect_token(tampered);
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().find("not the key they were sealed with"), std::string::npos) << changed.error();

    // Another configuration folder: no key there.
    dw::test::TempDir elsewhere;
    dw::test::ScopedEnv env("DUSKWATCH_DPAPI_DIR", elsewhere.path().string());
    auto missing = unprotect_token(*sealed);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find((elsewhere.path() / "dpapi-user.key").string() + " is missing"), std::string::npos)
        << missing.error();
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "dpapi-user.key"));

    // A key of its own there, which is another key.
    ASSERT_TRUE(protect_token("x"));
    auto other = unprotect_token(*sealed);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("not the key they were sealed with"), std::string::npos) << other.error();
}

TEST(DataProtection, DescriptionAndEntropyTravelWithTheBlob) {
    std::string data = "payload";
    std::string entropy = "salt";
    DATA_BLOB in = view(data);
    DATA_BLOB extra = view(entropy);
    const WCHAR descr[] = u"Duskwatch";
    Blob sealed;
    ASSERT_TRUE(CryptProtectData(&in, descr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob));

    Blob opened;
    LPWSTR got_descr = nullptr;
    ASSERT_TRUE(CryptUnprotectData(&sealed.blob, &got_descr, &extra, nullptr, nullptr, 0, &opened.blob));
    std::unique_ptr<WCHAR, decltype(&LocalFree)> held(got_descr, &LocalFree);
    EXPECT_EQ(opened.text(), "payload");
    EXPECT_EQ(std::u16string(got_descr), u"Duskwatch");

    Blob wrong;
    std::string other = "pepper";
    DATA_BLOB other_entropy = view(other);
    EXPECT_FALSE(CryptUnprotectData(&sealed.blob, nullptr, &other_entropy, nullptr, nullptr, 0, &wrong.blob));
    EXPECT_FALSE(CryptUnprotectData(&sealed.blob, nullptr, nullptr, nullptr, nullptr, 0, &wrong.blob));
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &wrong.blob));
}

TEST(DataProtection, KeyFileIsPrivateAndAnExposedKeyIsRefused) {
    dw::test::TempDir user;
    dw::test::ScopedEnv env("DUSKWATCH_DPAPI_DIR", user.path().string());
    auto key = user.path() / "dpapi-user.key";
    // Unprotecting never creates a key.
    EXPECT_EQ(unprotect_token("QUJD").value(), "QUJD");
    EXPECT_FALSE(std::filesystem::exists(key));

    auto sealed = protect_token("t");
    ASSERT_TRUE(sealed);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    EXPECT_FALSE(protect_token("t"));
    auto exposed = unprotect_token(*sealed);
    ASSERT_FALSE(exposed);
    // What is wrong and how to fix it.
    EXPECT_EQ(exposed.error(), "the key file " + key.string() + " can be used by other users (mode 0644); make it "
                               "private with: chmod 600 '" + key.string() + "'");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY_STATE));
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(unprotect_token(*sealed).value(), "t");
    EXPECT_EQ(sim::data_protection_key_problem(), "");
}

TEST(DataProtection, KeyFoldersAreCreatedForTheirOwnerOnly) {
    dw::test::TempDir home;
    const auto folder = home.path() / "config" / "duskwatch";
    dw::test::ScopedEnv env("DUSKWATCH_DPAPI_DIR", folder.string());
    const mode_t old_mask = ::umask(0);
    auto sealed = protect_token("t");
    ::umask(old_mask);
    ASSERT_TRUE(sealed);
    for (const auto& p : {home.path() / "config", folder}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
}
