// duskwatch-desktop: tells a running program's simulated desktop what happens (an
// application comes to the front, the screen locks, time passes) and shows its state.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "tools/desktopctl/control_client.hpp"
#include "winapi/control_protocol.hpp"

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoAnswer = 3;

constexpr const char* kUsage =
    "usage: duskwatch-desktop [--socket PATH] COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  front IMAGE_PATH [DESCRIPTION]  bring an executable to the front\n"
    "  lock | unlock                   lock or unlock the screen\n"
    "  suspend | resume                the system goes to sleep or wakes up\n"
    "  end-session [--logoff] [--cancel]\n"
    "  idle SECONDS                    seconds since the last input\n"
    "  wall RFC3339_TIME               set the wall clock\n"
    "  advance SECONDS                 let time pass\n"
    "  sleep SECONDS                   suspend, let time pass asleep, resume\n"
    "  rate FACTOR                     run the clocks this much faster (host clock)\n"
    "  zone IANA_ZONE                  change the system's time zone\n"
    "  app-path machine|user EXE [PATH]\n"
    "                                  register an executable's path under App Paths\n"
    "                                  (without PATH: remove the entry)\n"
    "  state                           show the desktop's state\n"
    "\n"
    "The socket path defaults to $DUSKWATCH_DESKTOP_SOCKET, else to a local run's socket\n"
    "(scripts/run.sh): $XDG_RUNTIME_DIR/dw-desktop.sock, else build/run-state/dw-desktop.sock.\n"
    "Exit status: 0 done, 1 refused by the program, 2 bad command, 3 no answer.\n";

int fail(int code, const std::string& text) {
    std::fprintf(stderr, "duskwatch-desktop: %s\n", text.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string socket_path;
    if (const char* env = std::getenv(dw::sim::kControlSocketVariable)) socket_path = env;
    if (!words.empty() && (words[0] == "-h" || words[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!words.empty() && words[0] == "--socket") {
        if (words.size() < 2) return fail(kExitUsage, "--socket needs a path");
        socket_path = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    auto request = dw::desktopctl::build_request(words);
    if (!request) {
        std::fputs(kUsage, stderr);
        return fail(kExitUsage, request.error());
    }
    if (socket_path.empty()) {
        // A local run's socket, where scripts/run.sh puts it.
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const auto candidates = dw::desktopctl::local_run_sockets(std::getenv("XDG_RUNTIME_DIR"), ec ? argv[0] : self);
        std::string looked;
        for (const auto& candidate : candidates) {
            if (std::filesystem::exists(candidate, ec)) {
                socket_path = candidate.string();
                break;
            }
            looked += (looked.empty() ? "" : ", ") + candidate.string();
        }
        if (socket_path.empty())
            return fail(kExitUsage, "no socket: is scripts/run.sh running? (looked for " + looked + "); set " +
                                        dw::sim::kControlSocketVariable + " or use --socket");
    }
    auto reply = dw::desktopctl::exchange_line(socket_path, *request, std::chrono::seconds(5));
    if (!reply && reply.error().nobody_listens) {
        // A run's socket file stays behind when the run ended without removing it.
        return fail(kExitNoAnswer, "nothing listens at " + socket_path + ": is scripts/run.sh running? (a socket " +
                                       "file an earlier run left behind); set " + dw::sim::kControlSocketVariable +
                                       " or use --socket");
    }
    if (!reply) return fail(kExitNoAnswer, reply.error().text);

    const auto parsed = nlohmann::json::parse(*reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean()) {
        return fail(kExitNoAnswer, "the program's answer is not understood");
    }
    if (!parsed["ok"].get<bool>()) {
        const auto& error = parsed.value("error", nlohmann::json("refused"));
        return fail(kExitRefused, error.is_string() ? error.get<std::string>() : error.dump());
    }
    if (parsed.contains("state")) std::puts(dw::json::dump_pretty(parsed["state"]).c_str());
    return 0;
}
