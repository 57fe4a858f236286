#include "ui/native/bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "ui/native/bridge_shim.hpp"

namespace dw::ui {
namespace {

TEST(Bridge, ShellOperationsAreModuleDotCommand) {
    const std::pair<const char*, bool> cases[] = {
        {"window.set_size", true}, {"app.version", true}, {"get_status", false}, {"open_wall_url", false},
        {".hide", false},          {"window.", false},    {"", false},           {"a.b", true},
    };
    for (const auto& [name, shell] : cases) EXPECT_EQ(is_shell_operation(name), shell) << name;
}

TEST(Bridge, AShellOperationIsCheckedAgainstTheCallingWindow) {
    EXPECT_TRUE(check_shell_operation(page_permissions(), "main", "window.hide"));
    auto refused = check_shell_operation(page_permissions(), "reports", "window.hide");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refusal_text("reports", "window.hide"));
    EXPECT_FALSE(check_shell_operation(page_permissions(), "main", "app.version", PageOrigin::other));
}

// The operation's name is the page's: a refusal echoes it escaped and cut, never raw.
TEST(Bridge, ARefusalEchoesTheOperationNameEscaped) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"window.hide", R"(window.hide not allowed on window "reports")"},
        {"updater.check\0"s, R"(updater.check\x00 not allowed on window "reports")"},
        {"window.hide\r\nX: y", R"(window.hide\r\nX: y not allowed on window "reports")"},
        {"a.\x1b]0;owned\x07", R"(a.\x1b]0;owned\x07 not allowed on window "reports")"},
        {"a.b\xff", R"(a.b\xff not allowed on window "reports")"},
        {"a." + std::string(200, 'x'), "a." + std::string(126, 'x') + R"( not allowed on window "reports")"},
    };
    for (const auto& [name, text] : cases) {
        auto refused = check_shell_operation(page_permissions(), "reports", name);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error(), text);
    }
}

// What JSON.stringify writes for a page's string, read back to its last character.
TEST(Bridge, APageStringIsReadWholeFromItsJsonText) {
    using namespace std::string_literals;
    using Read = std::optional<std::string>;
    const std::pair<const char*, Read> cases[] = {
        {R"("get_status")", Read("get_status")},
        {R"("")", Read("")},
        {R"("get_status\u0000xyz")", Read("get_status\0xyz"s)},
        // An unpaired surrogate is kept as its three bytes, a pair becomes its character.
        {R"("get_status\ud800xyz")", Read("get_status\xED\xA0\x80xyz")},
        {R"("\udc00")", Read("\xED\xB0\x80")},
        {R"("\ud83c\udf19")", Read("\xF0\x9F\x8C\x99")},
        {R"("\uD83C\uDF19")", Read("\xF0\x9F\x8C\x99")},
        {"\"d\xC3\xA4mmerung \xE2\x98\xBE\"", Read("d\xC3\xA4mmerung \xE2\x98\xBE")},
        {R"("a\"b\\c\/d\b\f\n\r\t")", Read("a\"b\\c/d\b\f\n\r\t")},
        {R"("tab\u0009")", Read("tab\t")},
        // Not one string literal.
        {R"(get_status)", std::nullopt},
        {R"(")", std::nullopt},
        {R"("a"b")", std::nullopt},
        {R"("a\")", std::nullopt},
        {R"("\x41")", std::nullopt},
        {R"("\u12")", std::nullopt},
        {R"("\u12g4")", std::nullopt},
        {R"(12)", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(page_string_from_json(json), expected) << json;
}

TEST(Bridge, ReplyTextCarriesTheValueOrTheErrorText) {
    const std::pair<BridgeResult, std::string> cases[] = {
        {BridgeResult(std::string(R"({"a":[1,2]})")), R"({"ok":true,"value":{"a":[1,2]}})"},
        {BridgeResult(std::string("null")), R"({"ok":true,"value":null})"},
        {BridgeResult(std::string()), R"({"ok":true,"value":null})"},
        {BridgeResult(unexpected(std::string("Driver not initialized"))), R"({"ok":false,"error":"Driver not initialized"})"},
        {BridgeResult(unexpected(std::string("<b>\"x\"</b>\n"))), R"({"ok":false,"error":"<b>\"x\"</b>\n"})"},
        {BridgeResult(unexpected(std::string("bad \xff byte"))), "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd byte\"}"},
    };
    for (const auto& [result, text] : cases) EXPECT_EQ(bridge_reply_text(result), text);
}

TEST(Bridge, TheEmbeddedShimIsTheSourceFileCalledWithTheLabel) {
    std::ifstream in(DW_UI_SHIM, std::ios::binary);
    std::ostringstream source;
    source << in.rdbuf();
    ASSERT_FALSE(source.str().empty());
    EXPECT_EQ(bridge_shim_source(), source.str());

    std::string script = bridge_shim_script("reports");
    EXPECT_EQ(script.rfind(source.str().substr(0, 40), 0), 0u);
    EXPECT_TRUE(script.ends_with("})(\"reports\");\n")) << script.substr(script.size() - 30);
    EXPECT_TRUE(bridge_shim_script("a\"b</script>").ends_with("(\"a\\\"b</script>\");\n"));
}

}  // namespace
}  // namespace dw::ui
