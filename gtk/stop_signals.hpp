// Ctrl-C and SIGTERM end the program the way its Quit item does. The handlers are put in
// place whatever the parent left: a shell that starts a program in the background hands
// it SIGINT ignored, and the program must stop on Ctrl-C all the same.
//
// Once the program is on its way out, its pages' web processes ending (the terminal's
// Ctrl-C reaches them too) is no fault to report: `program_ending` tells.
#pragma once

#include <glib.h>

#include <functional>

namespace dw::gtk {

class StopSignals {
public:
    // `stop` runs on the main loop, once per signal received.
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static gboolean readable(gint fd, GIOCondition, gpointer data);

    std::function<void()> stop_;
    guint source_ = 0;
};

// Marks the process as ending (a stop signal does it at once, in the handler).
void mark_program_ending();
bool program_ending();

}  // namespace dw::gtk
