// The version type's parsing and the product's own version text.
#include "core/product.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(Product, SemanticVersions) {
    struct Case {
        const char* text;
        std::optional<SemanticVersion> version;
    };
    const Case cases[] = {
        {"0.1.7", SemanticVersion{0, 1, 7, "", ""}},
        {"10.20.30", SemanticVersion{10, 20, 30, "", ""}},
        {"1.2.3-rc.1+build.5", SemanticVersion{1, 2, 3, "rc.1", "build.5"}},
        {"1.2.3+b", SemanticVersion{1, 2, 3, "", "b"}},
        {"1.2", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1..3", std::nullopt},
        {"", std::nullopt},
        {"-1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.version) << c.text;
}

}  // namespace
}  // namespace dw
