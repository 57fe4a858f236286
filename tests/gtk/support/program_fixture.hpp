// The whole program in the test process, as its entry assembles it: the GTK shell with
// the real context and pages, the real setup hook, monitor and driver, in a temporary data
// folder on the test desktop, against the test peer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "gtk/program.hpp"
#include "testpeer/peer.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();
    ~ProgramTest() override;

    // A computer linked to an account on the peer, as a finished pairing leaves it.
    void link();
    // Assembles the program and runs its start on the main loop, as the entry does.
    void start();

    gtk::GtkTray* tray();
    std::shared_ptr<gtk::WebWindow> window(const std::string& label);
    // What choosing the item of the tray menu with this label does.
    void choose(const std::string& menu_label);

    DesktopSession& desktop;
    TempDir data;
    std::unique_ptr<testpeer::Peer> peer;
    std::unique_ptr<gtk::Program> program;
    std::optional<int> exit_requested;
};

}  // namespace dw::test
