// Naming an executable from its App Paths registration and its version resource.
#include "windows/app_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "winapi/simulator.hpp"

namespace dw {
namespace {

using sim::RegistryRoot;
using sim::RegistryValue;

// The raw bytes of UTF-16 units, without an added NUL.
RegistryValue units(std::u16string_view text, DWORD type) {
    RegistryValue v;
    v.type = type;
    for (char16_t c : text) {
        v.data.push_back(static_cast<BYTE>(c & 0xFF));
        v.data.push_back(static_cast<BYTE>(c >> 8));
    }
    return v;
}

TEST(AppPathsEntry, DecodesTheDefaultValue) {
    sim::Desktop desktop;
    const std::u16string long_path = u"C:\\" + std::u16string(1500, u'd') + u"\\Tool.exe";  // over 2048 bytes
    const std::u16string too_long = u"C:\\" + std::u16string(33000, u'd') + u"\\Tool.exe";  // over 64 KiB
    struct Case {
        RegistryValue value;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {RegistryValue::text("C:\\Code\\Code.exe"), "C:\\Code\\Code.exe"},
        {RegistryValue::text("\"C:\\Program Files\\Code\\Code.exe\""), "C:\\Program Files\\Code\\Code.exe"},
        {RegistryValue::text("\"\"C:\\Code.exe\""), "C:\\Code.exe"},
        {RegistryValue::text("%ProgramFiles%\\Code.exe", REG_EXPAND_SZ), "%ProgramFiles%\\Code.exe"},  // not expanded
        {units(std::u16string(u"C:\\A.exe\0C:\\B.exe\0\0", 20), REG_MULTI_SZ), "C:\\A.exe\nC:\\B.exe"},
        {units(u"C:\\No\\Nul.exe", REG_SZ), "C:\\No\\Nul.exe"},
        {units(std::u16string(u"C:\\Bad\xD800.exe\0", 13), REG_SZ), "C:\\Bad\xEF\xBF\xBD.exe"},
        {RegistryValue::text(std::u16string_view(long_path)), std::string(long_path.begin(), long_path.end())},
        {RegistryValue::text(std::u16string_view(too_long)), std::nullopt},
        {RegistryValue::text("\"\""), std::nullopt},
        {RegistryValue::text(""), std::nullopt},
        {RegistryValue{REG_DWORD, {1, 0, 0, 0}}, std::nullopt},
        {units(u"C:\\Code.exe", REG_BINARY), std::nullopt},
    };
    const std::size_t handles = sim::open_handle_count();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        desktop.set_registry_value(RegistryRoot::LocalMachine, sim::app_paths_key("tool.exe"), "", cases[i].value);
        EXPECT_EQ(app_paths_entry(HKEY_LOCAL_MACHINE, "tool.exe"), cases[i].expected);
    }
    EXPECT_EQ(app_paths_entry(HKEY_CURRENT_USER, "tool.exe"), std::nullopt);
    EXPECT_EQ(app_paths_entry(HKEY_LOCAL_MACHINE, "other.exe"), std::nullopt);
    // A value without a default entry.
    desktop.remove_app_path(RegistryRoot::LocalMachine, "tool.exe");
    desktop.set_registry_value(RegistryRoot::LocalMachine, sim::app_paths_key("tool.exe"), "Path",
                               RegistryValue::text("C:\\Code"));
    EXPECT_EQ(app_paths_entry(HKEY_LOCAL_MACHINE, "tool.exe"), std::nullopt);
    EXPECT_EQ(sim::open_handle_count(), handles);  // every opened key is closed
}

TEST(DisplayNameForExeId, MachineEntryFirstThenUser) {
    sim::Desktop desktop;
    desktop.set_version_info("C:\\Machine\\Code.exe", sim::VersionInfo::with_description("Code (machine)"));
    desktop.set_version_info("C:\\User\\Code.exe", sim::VersionInfo::with_description("Code (user)"));
    desktop.set_version_info("C:\\Program Files\\Quoted\\Tool.exe", sim::VersionInfo::with_description("Quoted Tool"));

    desktop.set_app_path(RegistryRoot::LocalMachine, "code.exe", "C:\\Machine\\Code.exe");
    desktop.set_app_path(RegistryRoot::CurrentUser, "code.exe", "C:\\User\\Code.exe");
    EXPECT_EQ(display_name_for_exe_id("code.exe"), "Code (machine)");

    // A machine entry that cannot be read or is empty falls through to the user's.
    desktop.set_registry_value(RegistryRoot::LocalMachine, sim::app_paths_key("code.exe"), "",
                               RegistryValue{REG_DWORD, {1, 0, 0, 0}});
    EXPECT_EQ(display_name_for_exe_id("code.exe"), "Code (user)");
    desktop.set_app_path(RegistryRoot::LocalMachine, "code.exe", "\"\"");
    EXPECT_EQ(display_name_for_exe_id("code.exe"), "Code (user)");
    desktop.fail(sim::Api::RegOpenKeyExW, {.error = ERROR_ACCESS_DENIED, .times = 1});
    EXPECT_EQ(display_name_for_exe_id("code.exe"), "Code (user)");

    // A machine path whose file has no description ends the search all the same.
    desktop.set_app_path(RegistryRoot::LocalMachine, "code.exe", "C:\\Nowhere\\Code.exe");
    EXPECT_EQ(display_name_for_exe_id("code.exe"), std::nullopt);

    desktop.set_app_path(RegistryRoot::CurrentUser, "tool.exe", "\"C:\\Program Files\\Quoted\\Tool.exe\"");
    EXPECT_EQ(display_name_for_exe_id("tool.exe"), "Quoted Tool");
    EXPECT_EQ(display_name_for_exe_id("unknown.exe"), std::nullopt);
}

}  // namespace
}  // namespace dw
