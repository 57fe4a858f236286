// A pool of threads that grows on demand: a task starts at once on an idle thread, or on
// a new one while fewer than the maximum exist, else it waits its turn. Threads stay until
// the pool is destroyed, which waits for the running tasks and drops the queued ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dw {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False once the pool is shutting down (the task is dropped unrun). Whatever the
    // task throws is swallowed at the thread's edge: tasks report their own failures.
    bool submit(std::function<void()> task);

    std::size_t threads() const;

private:
    void work();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace dw
