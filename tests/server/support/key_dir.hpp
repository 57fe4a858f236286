// The data-protection key folder of the test process, and a way to act as another user.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace dw::test {

// The folder every test of this binary uses for the per-user protection key.
const std::filesystem::path& key_dir();

// Sets an environment variable for a scope and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace dw::test
