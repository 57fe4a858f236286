// What a signed trusted comment says the package is.
#include <gtest/gtest.h>

#include "desktop/updater/signed_release.hpp"

using namespace dw;

TEST(SignedRelease, TheCommentNamesTargetArchitectureAndVersion) {
    const struct {
        const char* comment;
        const char* target;
        const char* arch;
        const char* version;
    } cases[] = {
        {"target:linux arch:x86_64 version:0.1.8", "linux", "x86_64", "0.1.8"},
        {"timestamp:1735689600\tfile:duskwatch\ttarget:windows arch:x86_64 version:0.1.8", "windows", "x86_64", "0.1.8"},
        {"version:1.0.0-rc.1   arch:aarch64 target:linux trailing words", "linux", "aarch64", "1.0.0-rc.1"},
        {"target:linux arch:x86_64 version:0.1.8 xtarget:windows", "linux", "x86_64", "0.1.8"},
    };
    for (const auto& c : cases) {
        auto r = read_signed_release(c.comment);
        ASSERT_TRUE(r) << c.comment << ": " << r.error();
        EXPECT_EQ(r->target, c.target);
        EXPECT_EQ(r->arch, c.arch);
        EXPECT_EQ(r->version, c.version);
    }
}

TEST(SignedRelease, ACommentThatDoesNotNameEachOnceIsRefused) {
    const struct {
        const char* comment;
        const char* error;
    } cases[] = {
        {"timestamp:1735689600\tfile:duskwatch", "does not name the `target`"},
        {"target:linux version:0.1.8", "does not name the `arch`"},
        {"target:linux arch:x86_64 version:", "does not name the `version`"},
        {"target:linux arch:x86_64 version:0.1.8 version:0.1.6", "names `version` twice"},
        {"target:linux target:windows arch:x86_64 version:0.1.8", "names `target` twice"},
        {"", "does not name the `target`"},
    };
    for (const auto& c : cases) {
        auto r = read_signed_release(c.comment);
        ASSERT_FALSE(r) << c.comment;
        EXPECT_EQ(r.error(), std::string("Update signature's trusted comment ") + c.error);
    }
}
