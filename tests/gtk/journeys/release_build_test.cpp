// A release build started with WebKit's inspector variables in its environment: no
// inspector listens, and the web processes it starts do not inherit the variables.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/unique_fd.hpp"
#include "tests/gtk/journeys/support/journey_fixture.hpp"

#ifndef DW_DUSKWATCH_RELEASE_ENTRY
#error "DW_DUSKWATCH_RELEASE_ENTRY names the program built with a release build's entry"
#endif

namespace dw::test {
namespace {

bool listening(int port) {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The environments of the program's child processes (its web and network processes).
std::vector<std::string> child_environments(pid_t parent) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = file_text(entry.path() / "stat");
        const auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(stat.substr(close_paren + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) found.push_back(file_text(entry.path() / "environ"));
    }
    return found;
}

TEST_F(Journey, ReleaseBuildOpensNoInspector) {
    ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:1", 1);
    spawn(DW_DUSKWATCH_RELEASE_ENTRY, "2026-12-16T12:00:00Z");
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    // The popover's web view exists once it is shown: a debug build listens by then.
    open_popover();
    // Without the inspector the page cannot be read: the window is saved as it is.
    if (auto w = window_with_role("main")) {
        EXPECT_FALSE(save_screenshot("journey-ReleaseBuildOpensNoInspector-popover", w->x, w->y, w->width, w->height)
                         .empty());
    }
    std::vector<std::string> children;
    ASSERT_TRUE(wait_until([&] { return !(children = child_environments(pid())).empty(); }, kStepLimit));

    EXPECT_FALSE(listening(inspector_port())) << program_output();
    for (const auto& environment : children) EXPECT_EQ(environment.find("WEBKIT_INSPECTOR"), std::string::npos);
}

}  // namespace
}  // namespace dw::test
