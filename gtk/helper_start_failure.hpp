// WebKit ends the program (a fatal GLib error, a trap) when one of its helper processes
// (web or network process) dies before it has reported its pid. A terminal's Ctrl-C goes
// to the whole job, so it ends a helper that is just starting while it stops the program.
// Once the program is stopping, that failure is part of the stop: the process ends as the
// stop ends it, with its code. Any other time it stays the fatal error WebKit makes it.
#pragma once

namespace dw::gtk {

// Installs the program's GLib log writer (GLib's default one for everything else). Once,
// before anything logs.
void end_stop_on_helper_start_failure();

}  // namespace dw::gtk
