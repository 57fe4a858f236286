// Stands in for the program in the install and restart tests. Built as the running
// version, it checks the server for an update, downloads and installs it with the
// updater and restarts through process control, as the program does; built as the
// update, it reports that it runs and with which arguments.
//
//   dw-update-stand-in-{old,new} REPORT_FILE BASE_URL PUBLIC_KEY [more arguments]
//
// The report is "version {v}" and one "arg {a}" line per argument after the program
// name; a failed step writes "failed: {error}" and exits 1.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/shell/services.hpp"
#include "desktop/updater/updater.hpp"
#include "ui/native/app_context.hpp"
#include "ui/native/page_table.hpp"

namespace {

// Restart as the shell does it: the file captured at start, the original arguments.
class ExecProcessControl final : public dw::ProcessControl {
public:
    ExecProcessControl(int argc, char** argv) : executable_(std::filesystem::read_symlink("/proc/self/exe")) {
        for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
    }
    dw::Expected<void, std::string> request_exit(int code) override { ::_exit(code); }
    void exit_now(int code) override { ::_exit(code); }
    dw::Expected<void, std::string> restart() override {
        std::vector<char*> argv;
        for (auto& a : arguments_) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(executable_.c_str(), argv.data());
        return dw::unexpected("Failed to restart: " + std::string(std::strerror(errno)));
    }
    const std::filesystem::path& executable() const { return executable_; }

private:
    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
};

int report(const char* file, const std::string& text, int code) {
    std::ofstream(file, std::ios::trunc) << text;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const char* report_file = argv[1];
#ifdef DW_STAND_IN_IS_UPDATE
    std::string text = std::string("version ") + DW_STAND_IN_VERSION + "\n";
    for (int i = 1; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
    return report(report_file, text, 0);
#else
    ExecProcessControl process(argc, argv);
    dw::UpdaterSettings settings;
    settings.endpoint = dw::ui::build_app_context(dw::ui::embedded_page_assets()).config.updater.endpoints.at(0);
    settings.public_key = argv[3];
    settings.target.current_version = DW_STAND_IN_VERSION;
    settings.executable = process.executable();
    settings.api_base_url = [base = std::string(argv[2])] { return base; };
    dw::Updater updater(std::move(settings));

    auto fail = [&](const std::string& error) { return report(report_file, "failed: " + error + "\n", 1); };
    auto found = updater.check();
    if (!found) return fail(found.error());
    if (!*found) return fail("no update offered");
    auto package = updater.download(**found, nullptr);
    if (!package) return fail(package.error());
    if (auto installed = updater.install(*package); !installed) return fail(installed.error());
    auto restarted = process.restart();
    return fail(restarted ? std::string("restart returned") : restarted.error());
#endif
}
