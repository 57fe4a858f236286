#include "desktop/server/url_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dw {
namespace {

TEST(UrlRules, OnlyAbsoluteWebAddressesOpen) {
    struct Case {
        std::string url;
        bool web;
    };
    const std::string long_path(2048 - std::string("https://duskwatch.example/").size(), 'a');
    for (const auto& c : {
             Case{"https://duskwatch.example/wall?utm_source=desktop_app&utm_medium=app", true},
             Case{"http://duskwatch.example/", true},
             Case{"HTTPS://DUSKWATCH.EXAMPLE/terms", true},
             Case{"https://twitter.example/intent/tweet?text=a%20b&url=https%3A%2F%2Fduskwatch.example%2Fu%2Fowl", true},
             Case{"https://duskwatch.example/" + long_path, true},
             Case{"https://duskwatch.example/" + long_path + "a", false},
             Case{"file:///etc/passwd", false},
             Case{"javascript:alert(1)", false},
             Case{"duskwatch-handler://open", false},
             Case{"mailto:someone@duskwatch.example", false},
             Case{"/privacy-policy", false},
             Case{"duskwatch.example/wall", false},
             Case{"https:duskwatch.example", false},
             Case{"https://", false},
             Case{"https:///path", false},
             Case{"https://duskwatch.example/a b", false},
             Case{" https://duskwatch.example/", false},
             Case{"https://duskwatch.example/\t", false},
             Case{"https://duskwatch.example/\n", false},
             Case{std::string("https://duskwatch.example/\0x", 28), false},
             Case{"https://duskwatch.example/\x7f", false},
             Case{"https://duskwatch.example/caf\xC3\xA9", false},
             Case{"", false},
         })
        EXPECT_EQ(is_allowed_web_url(c.url), c.web) << c.url;
}

TEST(UrlRules, ThePairingLinkIsHttpsOrALocalServerOutsideReleases) {
    struct Case {
        const char* url;
        bool development;
        bool release;
    };
    for (const auto& c : {
             Case{"https://duskwatch.example/pair?code=ABCD", true, true},
             Case{"http://127.0.0.1:8080/pair?code=ABCD", true, false},
             Case{"http://localhost/pair", true, false},
             Case{"http://[::1]:9000/pair", true, false},
             Case{"http://duskwatch.example/pair", false, false},
             Case{"file:///tmp/pair.html", false, false},
             Case{"javascript:alert(1)", false, false},
         }) {
        EXPECT_EQ(is_allowed_pair_url(c.url, false), c.development) << c.url;
        EXPECT_EQ(is_allowed_pair_url(c.url, true), c.release) << c.url;
    }
}

}  // namespace
}  // namespace dw
