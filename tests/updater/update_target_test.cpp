// What the update check asks for: this build's platform, processor and version, filled
// into the application context's endpoint.
#include <gtest/gtest.h>

#include "desktop/updater/update_address.hpp"
#include "ui/native/app_context.hpp"
#include "ui/native/page_table.hpp"

namespace dw {
namespace {

TEST(UpdateTarget, UpdaterEndpointFollowsTheApiHost) {
    auto context = ui::build_app_context(ui::embedded_page_assets());
    EXPECT_EQ(context.config.updater.endpoints,
              std::vector<std::string>{std::string(DW_DEFAULT_SERVER_URL) +
                                       "/v1/updates/{{target}}/{{arch}}/{{current_version}}"});
    EXPECT_EQ(fill_update_endpoint(context.config.updater.endpoints[0], {"windows", "x86_64", "0.1.7"}),
              std::string(DW_DEFAULT_SERVER_URL) + "/v1/updates/windows/x86_64/0.1.7");
}

TEST(UpdateTarget, PlaceholdersAreFilledInOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"/v1/updates/{{target}}/{{arch}}/{{current_version}}", "/v1/updates/linux/aarch64/0.1.7"},
        {"{{current_version}}-{{arch}}-{{target}}", "0.1.7-aarch64-linux"},
        {"{{target}}{{target}}", "linuxlinux"},
        {"{{ target }}/{target}", "{{ target }}/{target}"},
        {"", ""},
    };
    for (const auto& [endpoint, filled] : cases)
        EXPECT_EQ(fill_update_endpoint(endpoint, {"linux", "aarch64", "0.1.7"}), filled) << endpoint;
    // A value is not searched again for placeholders.
    EXPECT_EQ(fill_update_endpoint("{{target}}/{{arch}}", {"{{arch}}", "x86_64", "1"}), "{{arch}}/x86_64");
}

TEST(UpdateTarget, ThisBuildAsksForLinuxOnItsProcessor) {
    auto target = current_update_target();
    EXPECT_EQ(target.target, "linux");
#if defined(__x86_64__)
    EXPECT_EQ(target.arch, "x86_64");
#endif
    EXPECT_EQ(target.current_version, "0.1.7");
}

}  // namespace
}  // namespace dw
