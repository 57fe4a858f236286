// Start at login as an XDG autostart entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "gtk/autostart.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {
namespace {

// The registration's state, or none when it could not be read.
std::optional<bool> state(gtk::XdgAutostart& autostart) {
    auto enabled = autostart.is_enabled();
    return enabled ? std::optional<bool>(*enabled) : std::nullopt;
}

TEST(DesktopExecValue, QuotesWhatTheFormatReserves) {
    const std::vector<std::string> autostart{"--autostart"};
    struct Case {
        const char* program;
        const char* exec;  // as written in the file
    };
    const Case cases[] = {
        {"/usr/bin/duskwatch", "/usr/bin/duskwatch --autostart"},
        {"/opt/Dusk Watch/duskwatch", R"("/opt/Dusk Watch/duskwatch" --autostart)"},
        // Inside quotes a backslash is escaped for the quoting, then again as a string value.
        {R"(/opt/a\b/duskwatch)", R"("/opt/a\\\\b/duskwatch" --autostart)"},
        {R"(/opt/say "hi"/duskwatch)", R"("/opt/say \\"hi\\"/duskwatch" --autostart)"},
        {"/opt/$HOME/`x`/duskwatch", R"("/opt/\\$HOME/\\`x\\`/duskwatch" --autostart)"},
        {"/opt/100%/duskwatch", "/opt/100%%/duskwatch --autostart"},
        {"/opt/it's/duskwatch", R"("/opt/it's/duskwatch" --autostart)"},
        {"/opt/tab\there/duskwatch", R"("/opt/tab\there/duskwatch" --autostart)"},
        {"/opt/a;b&c|d/duskwatch", R"("/opt/a;b&c|d/duskwatch" --autostart)"},
    };
    for (const Case& c : cases) EXPECT_EQ(gtk::desktop_exec_value(c.program, autostart), c.exec) << c.program;
    EXPECT_EQ(gtk::desktop_exec_value("/usr/bin/duskwatch", std::vector<std::string>{""}), R"(/usr/bin/duskwatch "")");
}

TEST(XdgAutostart, WritesTheEntryAndReadsTheSessionsSwitches) {
    TempDir dir;
    const auto file = dir.path() / "config" / "autostart" / "example.duskwatch.desktop";
    gtk::XdgAutostart autostart(file, "Duskwatch", "/opt/Dusk Watch/duskwatch", {"--autostart"});

    EXPECT_EQ(state(autostart), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(read_file(file).value_or(""),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Duskwatch\n"
              "Exec=\"/opt/Dusk Watch/duskwatch\" --autostart\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(state(autostart), true);

    // The desktop's own start-up settings switch an entry off in place.
    const std::pair<const char*, bool> switched[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nType=Application\nExec=x\nHidden=false\n", true},
        {"not a desktop entry", false},
    };
    for (const auto& [text, enabled] : switched) {
        ASSERT_TRUE(write_file_atomic(file, text));
        EXPECT_EQ(state(autostart), enabled) << text;
    }

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(state(autostart), false);
    EXPECT_TRUE(autostart.disable()) << "disabling twice is no error";
}

TEST(XdgAutostart, ReportsAFolderItCannotWrite) {
    TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.path() / "config", "a file where the folder should be"));
    gtk::XdgAutostart autostart(dir.path() / "config" / "autostart" / "x.desktop", "Duskwatch", "/usr/bin/duskwatch",
                                {"--autostart"});
    auto enabled = autostart.enable();
    ASSERT_FALSE(enabled);
    EXPECT_TRUE(enabled.error().starts_with("Failed to create the autostart folder: ")) << enabled.error();
}

}  // namespace
}  // namespace dw::test
