#include "gtk/notifier.hpp"

#include <libnotify/notify.h>
#include <pthread.h>

#include <cstdio>
#include <utility>

#include "core/json.hpp"
#include "gtk/gobject_ptr.hpp"

namespace dw::gtk {

Notifier::Notifier(std::string app_name) : app_name_(std::move(app_name)), thread_([this] { run(); }) {}

Notifier::~Notifier() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

Expected<void, std::string> Notifier::show(std::string title, std::string body) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxWaiting) return unexpected(std::string("too many notifications are waiting"));
        // The notification service takes UTF-8 only.
        queue_.push_back({json::sanitize_utf8(title), json::sanitize_utf8(body)});
    }
    wake_.notify_one();
    return {};
}

void Notifier::run() {
    pthread_setname_np(pthread_self(), "dw-notify");
    bool ready = false;
    for (;;) {
        Pending next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!ready) ready = notify_is_initted() || notify_init(app_name_.c_str());
        if (!ready) {
            std::fputs("Failed to send notification: the notification library did not start\n", stderr);
            continue;
        }
        auto notification = GObjectPtr<NotifyNotification>::adopt(
            notify_notification_new(next.title.c_str(), next.body.c_str(), nullptr));
        GError* raw = nullptr;
        if (!notify_notification_show(notification.get(), &raw)) {
            GErrorPtr error(raw);
            std::fprintf(stderr, "Failed to send notification: %s\n", error_text(error.get()).c_str());
        }
    }
    if (ready) notify_uninit();
}

}  // namespace dw::gtk
