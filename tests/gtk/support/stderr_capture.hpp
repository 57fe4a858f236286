// Standard error of the test process, diverted to a file while the capture lives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/unique_fd.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = UniqueFd(::dup(2));
        const UniqueFd fd(::open(file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ::dup2(fd.get(), 2);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_.get(), 2);
    }
    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(file());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string file() const { return (dir_.path() / "stderr").string(); }
    TempDir dir_;
    UniqueFd saved_;
};

}  // namespace dw::test
