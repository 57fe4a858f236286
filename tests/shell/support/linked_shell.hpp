// The program set up on a computer linked to an account on the test peer (real HTTP on
// loopback), its driver stepped by the test.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "testpeer/peer.hpp"
#include "tests/shell/support/held_pairing_clock.hpp"
#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {

class LinkedShellTest : public ShellTest {
protected:
    // `linked`: credentials for an account on the peer, and the driver started by setup.
    explicit LinkedShellTest(bool linked = true, ApplicationOptions options = {});

    // A command that waits for the driver: driver passes are taken until it answers.
    CommandResult invoke_driving(const std::string& command, const std::string& args_json = "{}");
    // Passes until the call has its answer.
    CommandResult drive(PendingCall& call);

    void save_credentials(const std::string& base_url, bool session, bool device);
    std::optional<StoredAllCreds> credentials() const;

    std::shared_ptr<HeldPairingClock> pairing_clock;  // the application's
    std::unique_ptr<testpeer::Peer> peer;
    std::optional<testpeer::LinkedAccount> account;
    std::shared_ptr<FakeWindow> main;
};

}  // namespace dw::test
