#include "tests/main/test_time_limit.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dw::test {

TestTimeLimit::TestTimeLimit(std::chrono::milliseconds limit) : limit_(limit), watcher_([this] { watch(); }) {}

TestTimeLimit::~TestTimeLimit() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    watcher_.join();
}

void TestTimeLimit::OnTestStart(const ::testing::TestInfo& test) {
    {
        std::lock_guard lock(mutex_);
        running_ = std::string(test.test_suite_name()) + "." + test.name();
        deadline_ = std::chrono::steady_clock::now() + limit_;
    }
    changed_.notify_one();
}

void TestTimeLimit::OnTestEnd(const ::testing::TestInfo&) {
    {
        std::lock_guard lock(mutex_);
        running_.clear();
    }
    changed_.notify_one();
}

void TestTimeLimit::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (running_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const std::string test = running_;
        if (changed_.wait_until(lock, deadline_, [&] { return stopping_ || running_ != test; })) continue;
        if (std::chrono::steady_clock::now() < deadline_) continue;  // the same test, started again
        std::fflush(stdout);
        std::fprintf(stderr, "\n%s is still running after its time limit of %g s: stopped\n", test.c_str(),
                     std::chrono::duration<double>(limit_).count());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

std::optional<std::chrono::seconds> test_limit_from_environment() {
    const char* text = std::getenv("DW_TEST_LIMIT_S");
    if (text == nullptr) return std::nullopt;
    const std::string_view value(text);
    long long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || seconds <= 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace dw::test
