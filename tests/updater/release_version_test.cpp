// Which release is newer: the order that decides whether an update is offered at all.
#include <gtest/gtest.h>

#include "desktop/updater/release_version.hpp"

using namespace dw;

namespace {

std::strong_ordering order(const char* a, const char* b) {
    auto va = read_release_version(a);
    auto vb = read_release_version(b);
    EXPECT_TRUE(va && vb) << a << " " << b;
    return compare_versions(*va, *vb);
}

}  // namespace

TEST(ReleaseVersion, PrecedenceFollowsSemanticVersioning) {
    // Each is below the next.
    const char* ascending[] = {"0.1.6",       "0.1.7-alpha",   "0.1.7-alpha.1", "0.1.7-alpha.beta",
                               "0.1.7-beta",  "0.1.7-beta.2",  "0.1.7-beta.11", "0.1.7-rc.1",
                               "0.1.7",       "0.1.8",         "0.1.10",        "0.2.0",
                               "1.0.0",       "10.0.0",        "18446744073709551615.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(order(ascending[i], ascending[i + 1]) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(order(ascending[i + 1], ascending[i]) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_TRUE(order("0.1.7", "0.1.7") == 0);
    EXPECT_TRUE(order("0.1.7+build.5", "0.1.7") == 0);
}

TEST(ReleaseVersion, MalformedVersionsAreRefused) {
    for (const char* text : {"", "0.1", "0.1.7.1", "v0.1.8", "0.1.-8", "0.1.8-", "0.1.8+", "0.1.8-rc..1",
                             "0.1.8-rc_1", "0.1.8 ", "99999999999999999999.0.0"}) {
        auto v = read_release_version(text);
        EXPECT_FALSE(v) << '"' << text << '"';
        if (!v) {
            EXPECT_EQ(v.error(), "Invalid version \"" + std::string(text) + "\"");
        }
    }
}
