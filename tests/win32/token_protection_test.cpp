// Token protection on the system's own data protection (CryptProtectData for the current
// user) of a Windows build.
#include <gtest/gtest.h>

#include <windows.h>
#include <dpapi.h>

#include <optional>
#include <string>

#include "core/base64.hpp"
#include "desktop/server/token_protection.hpp"

namespace dw {
namespace {

TEST(Win32TokenProtection, SealsForThisUserAndOpensAgain) {
    const std::string token = "eyJ0.tok-\xC3\xA9";
    auto a = protect_token(token);
    auto b = protect_token(token);
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->find(token), std::string::npos);

    // The stored text is the base64 of what the system's own call opens.
    auto sealed = base64_decode(*a);
    ASSERT_TRUE(sealed);
    DATA_BLOB in{static_cast<DWORD>(sealed->size()), sealed->data()};
    DATA_BLOB out{0, nullptr};
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData), token);
    LocalFree(out.pbData);

    EXPECT_EQ(unprotect_token(*a).value(), token);
    EXPECT_EQ(unprotect_token(*b).value(), token);
    EXPECT_EQ(protect_token("").value(), "");
    EXPECT_EQ(unprotect_token("").value(), "");
}

// Tokens kept in the clear, and values that decode but are no protected data, still read.
TEST(Win32TokenProtection, TextItDidNotProduceIsTakenAsItIs) {
    for (const std::string s : {"plain.jwt.text", "QUJDRA==", "not base64!", "QUJD"}) {
        auto token = unprotect_token(s);
        ASSERT_TRUE(token) << s << ": " << token.error();
        EXPECT_EQ(*token, s);
    }
}

}  // namespace
}  // namespace dw
