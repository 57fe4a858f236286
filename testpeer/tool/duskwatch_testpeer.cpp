// duskwatch-testpeer: the test peer as a process, for local runs against a real agent.
//
//   duskwatch-testpeer [--port N] [--db FILE]
//
// Listens on 127.0.0.1 only (port 8787 by default) with the control interface under
// /_peer; control requests need the header X-Peer-Control-Key with the key printed at
// start (or the one given in DUSKWATCH_TESTPEER_CONTROL_KEY). Runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testpeer/peer.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: duskwatch-testpeer [--port N] [--db FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    dw::testpeer::PeerOptions options;
    options.port = 8787;
    options.http_control = true;
    options.keep_alive_seconds = 5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--port" || arg == "--db") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--db") {
                options.database = value;
                continue;
            }
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<int>(port);
        } else {
            return usage();
        }
    }
    if (const char* key = std::getenv("DUSKWATCH_TESTPEER_CONTROL_KEY"); key && *key) options.control_key = key;
    const bool generated_key = options.control_key.empty();

    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto peer = dw::testpeer::Peer::start(options);
    if (!peer) {
        std::fprintf(stderr, "duskwatch-testpeer: %s\n", peer.error().c_str());
        return 1;
    }
    std::printf("duskwatch-testpeer listening on %s\n", (*peer)->base_url().c_str());
    if (generated_key) std::printf("control key: %s\n", (*peer)->control_key().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
