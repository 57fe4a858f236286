// The curfew pane: a change reaches config.json and the account; a change made on the
// account reaches the page; inside the window the pane is locked.
#include "core/config.hpp"
#include "core/files.hpp"
#include "desktop/server/account_settings.hpp"
#include "desktop/server/http_client.hpp"
#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

class Settings : public Journey {
protected:
    Config stored_config() {
        auto text = read_file(data.path() / CONFIG_FILE_NAME);
        auto config = text ? parse_config(*text) : Expected<Config, json::JsonError>(unexpected(json::JsonError{}));
        EXPECT_TRUE(config);
        return config ? *config : Config{};
    }
    // The account's settings as another computer of the account reads them.
    std::optional<AccountSettingsState> on_account() {
        if (!other_session) {
            auto session = peer->store().issue_session(account->account_id);
            if (!session) return std::nullopt;
            other_session = session->session_jwt;
        }
        HttpClient client(api_client_config());
        auto state = fetch_account_settings(client, peer->base_url(), *other_session, "Europe/Berlin");
        return state ? std::optional(*state) : std::nullopt;
    }
    std::optional<std::string> other_session;
};

TEST_F(Settings, TheCurfewPaneSavesToTheAccountTakesItsChangesAndLocksInTheWindow) {
    link();
    launch("2026-12-16T12:00:00Z");  // 13:00 in Berlin
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));
    open_settings();
    ASSERT_TRUE(wait_text(popover(), {"When Duskwatch watches your work apps.", "Grace period"}));
    shot("main", "curfew");

    // Two minutes of grace, picked with the mouse.
    click(popover(), "main", "label[for='grace-120']");
    ASSERT_TRUE(wait_until([&] { return stored_config().grace_seconds == 120; }, kStepLimit));
    ASSERT_TRUE(wait_text(popover(), {"Saved"}));
    ASSERT_TRUE(wait_until([&] {
        auto state = on_account();
        return state && state->settings && state->settings->grace_seconds == 120;
    }, kStepLimit)) << "the account did not get the grace period";
    // A curfew from 21:30, as the time field reports a choice.
    eval(popover(), "(() => { const f = document.querySelector('#startTime'); f.value = '21:30'; "
                    "f.dispatchEvent(new Event('input', {bubbles: true})); f.dispatchEvent(new Event('change', {bubbles: true})); })()");
    ASSERT_TRUE(wait_until([&] { return stored_config().default_window.start == TimeOfDay{21, 30}; }, kStepLimit));
    ASSERT_TRUE(wait_until([&] {
        auto state = on_account();
        return state && state->settings && state->settings->schedule.default_window.start == TimeOfDay{21, 30};
    }, kStepLimit)) << "the account did not get the window";
    shot("main", "saved");

    // Another computer of the account sets three minutes; the next profile pass brings it.
    auto state = on_account();
    ASSERT_TRUE(state && state->settings);
    AccountSettingsPayload changed = *state->settings;
    changed.grace_seconds = 180;
    HttpClient client(api_client_config());
    auto pushed = push_account_settings(client, peer->base_url(), *other_session, state->version, changed, std::nullopt);
    ASSERT_TRUE(pushed && pushed->get_if<PushOutcome::Accepted>());
    advance(16min);
    ASSERT_TRUE(wait_until([&] { return stored_config().grace_seconds == 180; }, kStepLimit));
    click(popover(), "main", "#settingsBackBtn");
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:30 PM"}));
    open_settings();
    ASSERT_TRUE(run_loop_until([&] { return eval(popover(), "document.querySelector('#grace-180')?.checked") == true; },
                               kStepLimit));
    shot("main", "from-account");

    // Inside tonight's window the pane is locked: the banner, and a click changes nothing.
    click(popover(), "main", "#settingsBackBtn");
    advance(10h);  // 23:16, inside the window from 21:30
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you (3 min grace)"}));
    open_settings();
    ASSERT_TRUE(wait_text(popover(), {"Curfew is active — settings are locked until the window ends"}));
    click(popover(), "main", "label[for='grace-300']");
    EXPECT_EQ(eval(popover(), "document.querySelector('#grace-300').checked"), false);
    EXPECT_EQ(eval(popover(), "document.querySelector('#startTime').disabled"), true);
    shot("main", "locked");
    EXPECT_EQ(stored_config().grace_seconds, 180u);
}

}  // namespace
}  // namespace dw::test
