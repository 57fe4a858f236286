// Desktop notifications through libnotify. Showing one is a blocking call to the
// notification service on the session bus, so it never runs on the main thread or on the
// caller's: notifications queue for a thread of their own, and a failure to show one is
// reported there, on standard error.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/expected.hpp"

namespace dw::gtk {

class Notifier {
public:
    explicit Notifier(std::string app_name);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Queues the notification; fails only when too many are waiting already.
    Expected<void, std::string> show(std::string title, std::string body);

    static constexpr std::size_t kMaxWaiting = 32;

private:
    struct Pending {
        std::string title;
        std::string body;
    };
    void run();

    std::string app_name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace dw::gtk
