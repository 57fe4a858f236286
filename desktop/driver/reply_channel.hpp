// A one-shot reply channel: the driver answers a request once, the requester waits for
// the answer a limited time.
//
// Delivering and giving up are decided under one lock, so a reply never slips into a
// channel that nobody reads any more: when the requester has stopped waiting, send hands
// the value back to the driver, which can then keep what matters in it (the monitor
// receiver of a stop).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/expected.hpp"

namespace dw {

namespace reply_detail {
template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace reply_detail

// Why no reply was received.
enum class ReplyFailure {
    TimedOut,  // the wait ran out
    Dropped,   // the sending end went away without answering
};

template <class T>
class ReplySender;
template <class T>
class ReplyReceiver;
template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel();

template <class T>
class ReplySender {
public:
    ReplySender() = default;
    ReplySender(ReplySender&& other) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { release(); }

    // Delivers the reply and spends this end. The error holds the value when it could not
    // be delivered: the requester stopped waiting, or this end was already used.
    Expected<void, T> send(T value) {
        if (!state_) return unexpected(std::move(value));
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                state_->sender_alive = false;
                state_.reset();
                return unexpected(std::move(value));
            }
            state_->value.emplace(std::move(value));
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        state_.reset();
        return {};
    }

    // Drops this end without answering; a waiting requester wakes up.
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> make_reply_channel();
    explicit ReplySender(std::shared_ptr<reply_detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<reply_detail::State<T>> state_;
};

template <class T>
class ReplyReceiver {
public:
    ReplyReceiver() = default;
    ReplyReceiver(ReplyReceiver&& other) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;
    ~ReplyReceiver() { release(); }

    // Waits at most `timeout` for the reply and spends this end. On a time-out the channel
    // is closed in the same step, so a later reply goes back to its sender.
    template <class Rep, class Period>
    Expected<T, ReplyFailure> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return unexpected(ReplyFailure::Dropped);
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        state->ready.wait_for(lock, timeout, [&] { return state->value.has_value() || !state->sender_alive; });
        state->receiver_alive = false;
        if (state->value) {
            T value = std::move(*state->value);
            state->value.reset();
            return value;
        }
        return unexpected(state->sender_alive ? ReplyFailure::TimedOut : ReplyFailure::Dropped);
    }

    // Stops waiting for good; a reply sent later goes back to its sender.
    void release() {
        if (!state_) return;
        std::optional<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->value);
        }
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> make_reply_channel();
    explicit ReplyReceiver(std::shared_ptr<reply_detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<reply_detail::State<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
    auto state = std::make_shared<reply_detail::State<T>>();
    return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace dw
