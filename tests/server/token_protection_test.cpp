// Token protection and the data-protection stand-in beneath it.
#include "desktop/server/token_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/files.hpp"
#include "tests/server/support/key_dir.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/dpapi.hpp"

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
    EXPECT_EQ(unprotect_token(*a), "tok-\xC3\xA9");
    EXPECT_EQ(*protect_token(""), "");
    EXPECT_EQ(unprotect_token(""), "");
}

TEST(TokenProtection, TextItDidNotProduceIsTakenAsItIs) {
    auto sealed = protect_token("secret");
    ASSERT_TRUE(sealed);
    std::string tampered = *sealed;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    for (const std::string& s : {std::string("plain.jwt.text"), std::string("QUJDRA=="), std::string("not base64!"),
                                 std::string("QUJD"), tampered})
        EXPECT_EQ(unprotect_token(s), s) << s;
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
    EXPECT_EQ(unprotect_token("QUJD"), "QUJD");
    EXPECT_FALSE(std::filesystem::exists(key));

    auto sealed = protect_token("t");
    ASSERT_TRUE(sealed);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    EXPECT_FALSE(protect_token("t"));
    EXPECT_EQ(unprotect_token(*sealed), *sealed);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(unprotect_token(*sealed), "t");
}
