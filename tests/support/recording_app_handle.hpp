// An application handle that records every call, for tests; failures can be switched on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"

namespace dw::test {

class RecordingAppHandle final : public AppHandle {
public:
    struct Call {
        std::string what;  // "notify", "emit", "tray_title"
        std::string first;  // title, event name or tray title
        std::string second; // body or payload
        bool operator==(const Call&) const = default;
    };

    explicit RecordingAppHandle(std::filesystem::path data_dir, bool with_tray = true)
        : data_dir_(std::move(data_dir)), tray_(this), with_tray_(with_tray) {}

    Expected<std::filesystem::path, std::string> app_data_dir() const override { return data_dir_; }

    Expected<void, std::string> show_notification(std::string_view title, std::string_view body) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({"notify", std::string(title), std::string(body)});
        if (fail_notifications_) return unexpected(std::string("notifications unavailable"));
        return {};
    }

    Expected<void, std::string> emit_to_all_pages(std::string_view event, std::string_view payload) override {
        std::function<void(std::string_view)> seen;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({"emit", std::string(event), std::string(payload)});
            seen = on_emit_;
            changed_.notify_all();
        }
        // What a page would read back at once when the event reaches it.
        if (seen) seen(event);
        return {};
    }
    // A tick is recorded as an emit, and also among the ticks.
    Expected<void, std::string> emit_tick_to_all_pages(std::string_view event, std::string_view payload) override {
        {
            std::lock_guard lock(mutex_);
            ticks_.push_back({"emit", std::string(event), std::string(payload)});
        }
        return emit_to_all_pages(event, payload);
    }
    std::vector<Call> ticks() const {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    void on_emit(std::function<void(std::string_view event)> seen) {
        std::lock_guard lock(mutex_);
        on_emit_ = std::move(seen);
    }

    TrayIcon* tray_by_id(std::string_view id) override {
        return with_tray_ && id == "main-tray" ? &tray_ : nullptr;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Call> calls_of(std::string_view what) const {
        std::lock_guard lock(mutex_);
        std::vector<Call> out;
        for (const auto& c : calls_)
            if (c.what == what) out.push_back(c);
        return out;
    }
    // Waits until `event` has been emitted at least once; false after `timeout`.
    bool wait_for_emit(std::string_view event, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& c : calls_)
                if (c.what == "emit" && c.first == event) return true;
            return false;
        });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        ticks_.clear();
    }
    void fail_notifications(bool fail) {
        std::lock_guard lock(mutex_);
        fail_notifications_ = fail;
    }

private:
    class Tray final : public TrayIcon {
    public:
        explicit Tray(RecordingAppHandle* owner) : owner_(owner) {}
        Expected<void, std::string> set_title(std::string_view title) override {
            std::lock_guard lock(owner_->mutex_);
            owner_->calls_.push_back({"tray_title", std::string(title), {}});
            return {};
        }

    private:
        RecordingAppHandle* owner_;
    };

    std::filesystem::path data_dir_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<Call> ticks_;
    std::function<void(std::string_view)> on_emit_;
    bool fail_notifications_ = false;
    Tray tray_;
    bool with_tray_;
};

inline void PrintTo(const RecordingAppHandle::Call& c, std::ostream* os) {
    *os << c.what << "(" << c.first << ", " << c.second << ")";
}

}  // namespace dw::test
