#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace dw;

namespace {

std::string encode(std::string_view bytes) {
    return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00\x3F", 4), "//4APw=="},
    };
    for (const auto& [plain, text] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(encode(plain), text);
        const auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
}

TEST(Base64, OnlyTheCanonicalFormDecodes) {
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "Zm=v", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n",
                             "Zm-_", "secret-token"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64_decode(text), std::nullopt);
    }
}
