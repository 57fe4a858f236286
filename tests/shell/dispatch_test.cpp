#include "desktop/shell/invoke.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {
namespace {

class Dispatch : public ShellTest {};

struct Case {
    const char* name;
    std::string command;
    std::string args;
    std::string expected;  // describe() of the reply
};


std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
    return "err invalid args `" + key + "` for command `" + command + "`: " + reason;
}
std::string missing(const std::string& key, const std::string& command) {
    return invalid(key, command, "command " + command + " missing required key " + key);
}

TEST_F(Dispatch, NamesAndArgumentsAreCheckedBeforeAnyBodyRuns) {
    const std::string usage = "get_local_usage_summary";
    const std::string launch = "set_launch_at_login";
    const std::vector<Case> cases = {
        {"exact name", "get_launch_at_login", "{}", "ok false"},
        {"trailing space", "get_status ", "{}", "err Command get_status  not found"},
        {"upper-case letter", "Get_status", "{}", "err Command Get_status not found"},
        {"all upper case", "GET_STATUS", "{}", "err Command GET_STATUS not found"},
        {"empty name", "", "{}", "err Command  not found"},
        {"bool given", launch, R"({"enabled":false})", "ok false"},
        {"bool missing", launch, "{}", missing("enabled", launch)},
        {"bool as string", launch, R"({"enabled":"true"})",
         invalid("enabled", launch, R"(invalid type: string "true", expected a boolean)")},
        {"bool as number", launch, R"({"enabled":1})",
         invalid("enabled", launch, "invalid type: integer `1`, expected a boolean")},
        {"bool null", launch, R"({"enabled":null})", invalid("enabled", launch, "invalid type: null, expected a boolean")},
        {"known key twice", launch, R"({"enabled":true,"enabled":false})",
         invalid("enabled", launch, "duplicate field `enabled`")},
        {"unknown keys ignored", launch, R"({"enabled":false,"Enabled":3,"x":[1,{}]})", "ok false"},
        {"unknown key twice ignored", launch, R"({"x":1,"x":2,"enabled":false})", "ok false"},
        {"arguments not an object", launch, "[true]", missing("enabled", launch)},
        {"no argument text", launch, "", missing("enabled", launch)},
        // Taken by the body, which finds no state before setup.
        {"u32 largest", usage, R"({"days":4294967295})", "err state not managed: the application has not finished its setup"},
        {"u32 zero", usage, R"({"days":0})", "err state not managed: the application has not finished its setup"},
        {"u32 negative", usage, R"({"days":-1})", invalid("days", usage, "invalid value: integer `-1`, expected u32")},
        {"u32 fraction", usage, R"({"days":2.5})",
         invalid("days", usage, "invalid type: floating point `2.5`, expected u32")},
        {"u32 whole fraction", usage, R"({"days":7.0})",
         invalid("days", usage, "invalid type: floating point `7.0`, expected u32")},
        {"u32 of 2^32", usage, R"({"days":4294967296})",
         invalid("days", usage, "invalid value: integer `4294967296`, expected u32")},
        {"u32 boolean", usage, R"({"days":true})", invalid("days", usage, "invalid type: boolean `true`, expected u32")},
        {"u32 string", usage, R"({"days":"7"})", invalid("days", usage, R"(invalid type: string "7", expected u32)")},
        {"u32 missing", usage, R"({"day":7})", missing("days", usage)},
        {"text as number", "set_config",
         R"({"downtimeStart":2100,"downtimeEnd":"06:00","graceSeconds":120,"mode":"Public"})",
         invalid("downtimeStart", "set_config", "invalid type: integer `2100`, expected a string")},
        {"first missing key named", "set_config", R"({"downtimeStart":"21:00","mode":"Public"})",
         missing("downtimeEnd", "set_config")},
        {"prefs missing", "set_notification_prefs", "{}", missing("prefs", "set_notification_prefs")},
        {"prefs member twice", "set_notification_prefs", R"({"prefs":{"quiet":true,"quiet":false}})",
         invalid("prefs", "set_notification_prefs", "duplicate field `quiet`")},
        {"prefs member of the wrong type", "set_notification_prefs", R"({"prefs":{"quiet":"no"}})",
         invalid("prefs", "set_notification_prefs", R"(invalid type: string "no", expected a boolean)")},
        {"prefs milestone beyond i64", "set_notification_prefs",
         R"({"prefs":{"last_milestone_notified":9223372036854775808}})",
         invalid("prefs", "set_notification_prefs", "invalid value: integer `9223372036854775808`, expected i64")},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(invoke(c.command, c.args)), c.expected) << c.name;
}

TEST_F(Dispatch, TheTableHoldsTheTwentyEightCommandsAndEachIsTaken) {
    const std::vector<std::string> expected = {
        "get_status", "get_config", "get_settings_sync_status", "get_local_usage_summary", "get_reports_data",
        "get_catalog", "set_config", "sync_catalog_now", "get_watched_apps_catalog", "request_override",
        "request_pause_today", "get_wall_settings", "open_wall_url", "start_pairing", "open_pairing_url_again",
        "cancel_pairing", "sign_out", "update_wall_rest_opt_in", "set_usage_tracking", "set_idle_threshold_secs",
        "get_notification_prefs", "set_notification_prefs", "send_test_notification", "open_reports", "quit_app",
        "reposition_popover", "get_launch_at_login", "set_launch_at_login"};
    std::vector<std::string> names;
    std::vector<std::string> on_main;
    for (const auto& command : command_table()) {
        names.emplace_back(command.name);
        if (command.runs_on == RunsOn::Main) on_main.emplace_back(command.name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(on_main, (std::vector<std::string>{"quit_app", "reposition_popover", "get_launch_at_login",
                                                 "set_launch_at_login"}));

    shell->fail("request_exit");  // quit_app must not end the test process
    for (const auto& name : expected) {
        CommandCall call{name, "{}", "main", CommandReply([](CommandResult) {})};
        bool taken = false;
        shell->on_main([&] { taken = invoke_handler(*app, call); });
        EXPECT_TRUE(taken) << name;
    }
}

TEST_F(Dispatch, AnUnknownNameIsLeftToTheBridgeAndEchoedCut) {
    bool answered = false;
    CommandCall call{"no_such_command", "{}", "main", CommandReply([&](CommandResult) { answered = true; })};
    bool taken = true;
    shell->on_main([&] { taken = invoke_handler(*app, call); });
    EXPECT_FALSE(taken);
    EXPECT_FALSE(answered);
    EXPECT_EQ(call.command, "no_such_command");

    const std::string long_name(300, 'x');
    EXPECT_EQ(describe(invoke(long_name)), "err Command " + std::string(128, 'x') + " not found");
    // A character that would be split at the cut is left out whole.
    const std::string split = std::string(127, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(command_not_found_text(split), "Command " + std::string(127, 'a') + " not found");
}

// The whole name counts, to its last byte: a name that only starts like a command's is
// refused, and the refusal shows what came as diagnostics show outside text.
TEST_F(Dispatch, ANameMustBeATableNameToItsLastByteAndIsEchoedEscaped) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string command;
        std::string expected;
    } cases[] = {
        {"NUL and more", "get_status\0xyz"s, R"(err Command get_status\x00xyz not found)"},
        {"trailing NUL", "get_status\0"s, R"(err Command get_status\x00 not found)"},
        {"NUL first", "\0get_status"s, R"(err Command \x00get_status not found)"},
        // An unpaired UTF-16 surrogate, as the bridge hands it on: three bytes no UTF-8
        // reader accepts.
        {"lone surrogate", "get_status\xED\xA0\x80xyz", R"(err Command get_status\xed\xa0\x80xyz not found)"},
        {"byte that is not UTF-8", "get_status\xFF", R"(err Command get_status\xff not found)"},
        {"line break", "get_status\nget_config", R"(err Command get_status\nget_config not found)"},
        {"terminal escape", "get_status\x1b[2J", R"(err Command get_status\x1b[2J not found)"},
        {"line separator", "get_status\u2028", R"(err Command get_status\u2028 not found)"},
        {"letters beyond ASCII stay", "get_stätus", "err Command get_stätus not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(invoke(c.command)), c.expected) << c.name;
    // The cut comes first, the escapes after it.
    EXPECT_EQ(command_not_found_text(std::string(127, 'a') + "\n" + std::string(10, 'b')),
              "Command " + std::string(127, 'a') + "\\n not found");
}

TEST_F(Dispatch, AMessageOverSixtyFourKibibytesIsRefusedWhateverItsName) {
    const std::string filler(64 * 1024, ' ');
    EXPECT_EQ(describe(invoke("get_launch_at_login", "{}" + filler)), "err Command message larger than 65536 bytes");
    EXPECT_EQ(describe(invoke("unknown", "{}" + filler)), "err Command message larger than 65536 bytes");
    EXPECT_TRUE(shell->calls_of("autostart").empty());
    // Just under the bound is served.
    EXPECT_EQ(describe(invoke("get_launch_at_login", "{" + std::string(64 * 1024 - 2 - 19, ' ') + "}")), "ok false");
}

}  // namespace
}  // namespace dw::test
