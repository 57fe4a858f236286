// dw-page-server: the browser harness's page server as a process.
//
//   dw-page-server [--port N]
//
// Prints its base URL ("http://127.0.0.1:PORT") as the first line of standard output and
// serves until standard input closes, so it never outlives the test run that started it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/harness/page_server.hpp"
#include "ui/native/context_builder_thread.hpp"

int main(int argc, char** argv) {
    dw::ui::harness::PageServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: dw-page-server [--port N]\n");
            return 2;
        }
    }
    auto context = dw::ui::app_context_or_exit(dw::ui::embedded_page_assets());
    auto server = dw::ui::harness::PageServer::start(*context, options);
    if (!server) {
        std::fprintf(stderr, "dw-page-server: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("%s\n", (*server)->base_url().c_str());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
