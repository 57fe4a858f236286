// Per-thread message queues of the stand-in: posted messages, sent messages waiting for
// their result, WinEvent callbacks and flush markers, handled in arrival order by the
// owning thread inside GetMessageW.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "winapi/user32.hpp"

namespace dw::sim::detail {

class Session;

// The result slot of a sent message or a flush marker.
class Reply {
public:
    void set(LRESULT result);
    // Nothing when the time ran out or the receiving thread went away first.
    std::optional<LRESULT> wait(std::chrono::milliseconds timeout);
    void abandon();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool abandoned_ = false;
    LRESULT result_ = 0;
};

struct QueueItem {
    enum class Kind { Posted, Sent, WinEvent, Flush };
    Kind kind = Kind::Posted;
    MSG msg{};                        // Posted and Sent: window, message, wParam, lParam
    std::shared_ptr<Reply> reply;     // Sent and Flush
    std::weak_ptr<Session> session;   // Sent and WinEvent: where the window or hook lives
    HWINEVENTHOOK hook = nullptr;     // WinEvent
    DWORD event = 0;
    LONG id_object = 0;
    LONG id_child = 0;
    DWORD event_thread = 0;
    DWORD event_time = 0;
};

class ThreadQueue {
public:
    explicit ThreadQueue(DWORD thread_id) : thread_id_(thread_id) {}
    DWORD thread_id() const { return thread_id_; }

    // False when the thread has ended.
    bool push(QueueItem item);
    QueueItem pop_wait();
    // The thread ends: nothing more is accepted and waiting senders are let go.
    void close();

private:
    DWORD thread_id_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<QueueItem> items_;
    bool closed_ = false;
};

// The queue of a thread, when it has one.
std::shared_ptr<ThreadQueue> find_queue(DWORD thread_id);
// The calling thread's queue, created on first use (as Windows does on the first call
// to a window or message function).
std::shared_ptr<ThreadQueue> own_queue();

// The session the calling thread's windows and hooks live in: bound on its first window
// or hook, and kept while that session is open; otherwise the current session.
std::shared_ptr<Session> session_for_thread();
// Binds the calling thread to `session` for its windows and hooks.
void bind_thread(const std::shared_ptr<Session>& session);

}  // namespace dw::sim::detail
