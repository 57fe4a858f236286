// Where the check goes: the endpoint's placeholders filled in order, on the API host the
// program talks to, and only over https or to this computer.
#include <gtest/gtest.h>

#include "desktop/updater/update_address.hpp"
#include "ui/native/app_context.hpp"
#include "ui/native/page_table.hpp"

using namespace dw;

namespace {

std::string context_endpoint() {
    return ui::build_app_context(ui::embedded_page_assets()).config.updater.endpoints.at(0);
}

}  // namespace

TEST(UpdateAddress, ThePlaceholdersAreFilledInOrderOnTheApiHost) {
    struct Case {
        const char* base;
        UpdateTarget target;
        const char* url;
    };
    const Case cases[] = {
        {"https://api.duskwatch.example", {"windows", "x86_64", "0.1.7"},
         "https://api.duskwatch.example/v1/updates/windows/x86_64/0.1.7"},
        {"https://api.duskwatch.example", {"linux", "x86_64", "0.1.7"},
         "https://api.duskwatch.example/v1/updates/linux/x86_64/0.1.7"},
        {"https://api.duskwatch.example", {"linux", "aarch64", "1.20.3-rc.1"},
         "https://api.duskwatch.example/v1/updates/linux/aarch64/1.20.3-rc.1"},
        // A value that looks like a placeholder is not filled again.
        {"https://api.duskwatch.example", {"{{arch}}", "x86_64", "0.1.7"},
         "https://api.duskwatch.example/v1/updates/{{arch}}/x86_64/0.1.7"},
        {"http://127.0.0.1:8787", {"windows", "x86_64", "0.1.7"}, "http://127.0.0.1:8787/v1/updates/windows/x86_64/0.1.7"},
        {"http://localhost:9/", {"linux", "x86_64", "0.1.7"}, "http://localhost:9/v1/updates/linux/x86_64/0.1.7"},
        {"https://staging.example.org", {"linux", "x86_64", "0.1.7"},
         "https://staging.example.org/v1/updates/linux/x86_64/0.1.7"},
    };
    const std::string endpoint = context_endpoint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto url = update_check_url(endpoint, c.base, c.target);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(*url, c.url);
    }
}

TEST(UpdateAddress, ThisBuildChecksForItsOwnPlatformArchitectureAndVersion) {
    const auto target = current_update_target();
    EXPECT_EQ(target.target, "linux");
    EXPECT_EQ(target.current_version, "0.1.7");
    auto url = update_check_url(context_endpoint(), "https://api.duskwatch.example", target);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "https://api.duskwatch.example/v1/updates/linux/" + target.arch + "/0.1.7");
}

TEST(UpdateAddress, PlainHttpGoesOnlyToThisComputer) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.duskwatch.example/v1/updates/package", true},
        {"HTTPS://cdn.example.net/duskwatch-0.1.8", true},
        {"http://127.0.0.1:8787/v1/updates/package", true},
        {"http://localhost/p", true},
        {"http://[::1]:80/p", true},
        {"http://api.duskwatch.example/v1/updates/package", false},
        {"http://127.0.0.1.example.com/p", false},
        {"ftp://127.0.0.1/p", false},
        {"file:///usr/bin/duskwatch", false},
        {"https://", false},
        {"https://cdn.example.net/a b", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_update_url(c.url), c.allowed) << c.url;

    auto refused = update_check_url(context_endpoint(), "http://api.duskwatch.example", current_update_target());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("http://api.duskwatch.example/v1/updates/"), std::string::npos) << refused.error();
}
