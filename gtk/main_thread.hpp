// The main thread of the GTK shell: the thread that initialised GTK and runs its main
// loop. Posted work runs there as an idle task, in the order posted, after the
// window-system events already pending.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "desktop/shell/main_thread.hpp"

namespace dw::gtk {

class GtkMainThread final : public MainThread {
public:
    // Made on the thread that runs the loop.
    GtkMainThread();

    bool post(std::function<void()> task) override;
    bool is_main_thread() const override;

    // The loop has ended: later posts fail, tasks already queued never run.
    void close();

private:
    std::thread::id owner_;
    // Shared with the queued tasks, which may outlive this object in tests.
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace dw::gtk
