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

// Marks the process as ending with `code` (a stop signal does it at once, in the
// handler, with the code it ends with: 0).
void mark_program_ending(int code);
bool program_ending();
// The code the process ends with once it is ending.
int program_ending_code();

// A stop signal sent to the process and not yet taken by any of its threads is taken on
// the calling thread before this returns, so that `program_ending` tells of it too.
void take_pending_stop_signals();

}  // namespace dw::gtk
