// Running other programs from a test: Debian's minisign for real signatures, and the
// stand-in for the program that updates itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace dw::test {

struct ProgramRun {
    int exit_code = -1;  // -1: killed (a signal or the time limit)
    std::string output;  // standard output and error together
};

// Runs `argv` (argv[0] looked up on PATH) with standard input from /dev/null and waits
// for the last program of the process to end (an exec keeps it going), killing it after
// `limit`.
ProgramRun run_program(const std::vector<std::string>& argv,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

// A minisign key pair made by the minisign tool in a folder of its own.
class MinisignKey {
public:
    MinisignKey();

    // The updater's setting for this key: the base64 of its public-key file.
    std::string public_key_setting() const;
    // The signature file's text for `file`, with `trusted_comment`; `legacy` signs the
    // file itself ("Ed") instead of its hash ("ED").
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;
    // The same for bytes.
    std::string sign_bytes(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) const;

private:
    TempDir dir_;
};

// "target:linux arch:x86_64 version:0.1.8", with a timestamp in front as minisign would.
std::string release_comment(std::string_view target, std::string_view arch, std::string_view version);

std::string read_whole(const std::filesystem::path& file);
void write_whole(const std::filesystem::path& file, std::string_view bytes);

}  // namespace dw::test
