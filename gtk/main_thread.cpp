#include "gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace dw::gtk {
namespace {

struct PostedTask {
    std::function<void()> run;
    std::shared_ptr<const std::atomic<bool>> open;
};

gboolean run_posted(gpointer data) {
    auto* task = static_cast<PostedTask*>(data);
    if (task->open->load()) task->run();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { std::unique_ptr<PostedTask>(static_cast<PostedTask*>(data)); }

}  // namespace

GtkMainThread::GtkMainThread() : owner_(std::this_thread::get_id()) {}

bool GtkMainThread::post(std::function<void()> task) {
    if (!open_->load()) return false;
    auto posted = std::make_unique<PostedTask>(PostedTask{std::move(task), open_});
    // An idle source runs once no event of a higher priority is ready: the window-system
    // events already received (a popup's focus) are handled first. Attaching one wakes the
    // default context from any thread.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted, posted.release(), free_posted);
    return true;
}

bool GtkMainThread::is_main_thread() const { return std::this_thread::get_id() == owner_; }

void GtkMainThread::close() { open_->store(false); }

}  // namespace dw::gtk
