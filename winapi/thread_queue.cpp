// Thread queues, their registry and the per-thread clean-up at thread exit.
#include "winapi/thread_queue.hpp"

#include <map>

#include "winapi/session.hpp"

namespace dw::sim::detail {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

Registry& registry() {
    static Registry r;
    return r;
}

// What the stand-in keeps per thread; its destructor is the system's clean-up at
// thread exit: the queue goes away, and so do the thread's windows and hooks.
struct ThreadState {
    std::shared_ptr<ThreadQueue> queue;
    std::weak_ptr<Session> session;

    ~ThreadState() {
        if (queue) {
            {
                std::lock_guard lock(registry().mutex);
                registry().queues.erase(queue->thread_id());
            }
            queue->close();
        }
        if (auto s = session.lock()) s->forget_thread(GetCurrentThreadId());
    }
};

ThreadState& thread_state() {
    thread_local ThreadState state;
    return state;
}

}  // namespace

void Reply::set(LRESULT result) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        result_ = result;
    }
    done_.notify_all();
}

void Reply::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    done_.notify_all();
}

std::optional<LRESULT> Reply::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, timeout, [&] { return finished_ || abandoned_; });
    if (!finished_) return std::nullopt;
    return result_;
}

bool ThreadQueue::push(QueueItem item) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
}

QueueItem ThreadQueue::pop_wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    QueueItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void ThreadQueue::close() {
    std::deque<QueueItem> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(items_);
    }
    for (auto& item : left) {
        if (item.reply) item.reply->abandon();
    }
}

std::shared_ptr<ThreadQueue> find_queue(DWORD thread_id) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().queues.find(thread_id);
    return it == registry().queues.end() ? nullptr : it->second.lock();
}

std::shared_ptr<ThreadQueue> own_queue() {
    ThreadState& state = thread_state();
    if (!state.queue) {
        state.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard lock(registry().mutex);
        registry().queues[state.queue->thread_id()] = state.queue;
    }
    return state.queue;
}

std::shared_ptr<Session> session_for_thread() {
    if (auto bound = thread_state().session.lock(); bound && !bound->closed()) return bound;
    return current_session();
}

void bind_thread(const std::shared_ptr<Session>& session) {
    ThreadState& state = thread_state();
    auto bound = state.session.lock();
    if (bound == session) return;
    if (bound) bound->forget_thread(GetCurrentThreadId());
    state.session = session;
}

}  // namespace dw::sim::detail
