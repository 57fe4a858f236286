// Application identity of foreground windows: image path rules and version resources.
#include "windows/foreground.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "winapi/simulator.hpp"

namespace dw {
namespace {

sim::VersionInfo two_translations(std::u16string first, std::u16string second) {
    sim::VersionInfo info;
    info.translations = {{0x0409, 0x04B0}, {0x0407, 0x04E4}};
    info.strings.push_back({0x0409, 0x04B0, u"FileDescription", std::move(first), true});
    info.strings.push_back({0x0407, 0x04E4, u"FileDescription", std::move(second), true});
    return info;
}

TEST(ForegroundProcessInfo, IdentifiesTheImage) {
    struct Case {
        std::u16string image;
        std::optional<sim::VersionInfo> version;
        std::optional<ForegroundApp> expected;
    };
    sim::VersionInfo unterminated = sim::VersionInfo::with_description("");
    unterminated.strings[0].value = u"Whole";
    unterminated.strings[0].nul_terminated = false;
    sim::VersionInfo nul_inside = sim::VersionInfo::with_description("");
    nul_inside.strings[0].value = std::u16string(u"Part\0Rest", 9);
    sim::VersionInfo odd_table = sim::VersionInfo::with_description("Odd Table");
    odd_table.translation_padding = 2;  // 6 bytes: one entry, the rest ignored
    sim::VersionInfo no_strings;
    no_strings.translations = {{0x0409, 0x04B0}};
    sim::VersionInfo no_table = sim::VersionInfo::with_description("Not Reached");
    no_table.translations.clear();
    sim::VersionInfo other_key = sim::VersionInfo::with_description("");
    other_key.strings[0].key = u"ProductName";
    other_key.strings[0].value = u"Some Product";

    const Case cases[] = {
        {u"C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe", {}, ForegroundApp{"docker desktop.exe", "Docker Desktop"}},
        {u"C:\\Apps\\APP.EXE", {}, ForegroundApp{"app.exe", "APP"}},
        {u"C:\\Tools\\Fork.EXE", {}, ForegroundApp{"fork.exe", "Fork"}},
        {u"C:\\Tools\\Code.Exe", {}, ForegroundApp{"code.exe", "Code.Exe"}},
        {u"C:/Tools/Forward.exe", {}, ForegroundApp{"forward.exe", "Forward"}},
        {u"C:\\Tools\\.exe", {}, ForegroundApp{".exe", ""}},
        {u"C:\\Windows\\System32\\edit.com", {}, std::nullopt},
        {u"C:\\Windows\\System32\\Bubbles.scr", {}, std::nullopt},
        {u"C:\\Tools\\exe", {}, std::nullopt},
        {u"C:\\Tools\\", {}, std::nullopt},
        {u" \t ", {}, std::nullopt},
        {u"  C:\\Tools\\Padded.exe \u00A0", {}, ForegroundApp{"padded.exe", "Padded"}},
        {u"C:\\Tools\\Bad\xD800Name.exe", {}, ForegroundApp{"bad\xEF\xBF\xBDname.exe", "Bad\xEF\xBF\xBDName"}},
        {u"C:\\Program Files\\Microsoft VS Code\\Code.exe", sim::VersionInfo::with_description("Visual Studio Code"),
         ForegroundApp{"code.exe", "Visual Studio Code"}},
        {u"C:\\Tools\\Blank.exe", two_translations(u"   ", u"Second Language"), ForegroundApp{"blank.exe", "Second Language"}},
        {u"C:\\Tools\\Empty.exe", two_translations(u"", u"Second Language"), ForegroundApp{"empty.exe", "Second Language"}},
        {u"C:\\Tools\\Trim.exe", sim::VersionInfo::with_description(" \t Trimmed Name \u3000"), ForegroundApp{"trim.exe", "Trimmed Name"}},
        {u"C:\\Tools\\Whole.exe", unterminated, ForegroundApp{"whole.exe", "Whole"}},
        {u"C:\\Tools\\Cut.exe", nul_inside, ForegroundApp{"cut.exe", "Part"}},
        {u"C:\\Tools\\Odd.exe", odd_table, ForegroundApp{"odd.exe", "Odd Table"}},
        {u"C:\\Tools\\NoStrings.exe", no_strings, ForegroundApp{"nostrings.exe", "NoStrings"}},
        {u"C:\\Tools\\NoTable.exe", no_table, ForegroundApp{"notable.exe", "NoTable"}},
        {u"C:\\Tools\\OtherKey.exe", other_key, ForegroundApp{"otherkey.exe", "OtherKey"}},
        {u"C:\\Tools\\Blanks.exe", two_translations(u" ", u"\t"), ForegroundApp{"blanks.exe", "Blanks"}},
    };
    for (const Case& c : cases) {
        sim::Desktop desktop;
        SCOPED_TRACE(::testing::Message() << "image of " << c.image.size() << " units, expecting "
                                          << (c.expected ? c.expected->app_id : "nothing"));
        const DWORD pid = desktop.add_process(c.image);
        if (c.version) desktop.set_version_info(std::u16string_view(c.image), *c.version);
        EXPECT_EQ(foreground_process_info(desktop.create_window(pid)), c.expected);
    }
}

TEST(ForegroundProcessInfo, RejectsWindowsItCannotIdentify) {
    sim::Desktop desktop;
    EXPECT_EQ(foreground_process_info(desktop.create_window(desktop.own_process_id())), std::nullopt);
    EXPECT_EQ(foreground_process_info(desktop.create_window(0)), std::nullopt);
    EXPECT_EQ(foreground_process_info(nullptr), std::nullopt);

    const auto denied = desktop.launch("C:\\Windows\\System32\\LogonUI.exe");
    desktop.set_access_denied(denied.pid);
    EXPECT_EQ(foreground_process_info(denied.hwnd), std::nullopt);

    // A path longer than the 1024-unit buffer cannot be read.
    const auto deep = desktop.launch("C:\\" + std::string(1100, 'd') + "\\Deep.exe");
    EXPECT_EQ(foreground_process_info(deep.hwnd), std::nullopt);
    const auto fits = desktop.launch("C:\\" + std::string(1000, 'd') + "\\Fits.exe");
    EXPECT_EQ(foreground_process_info(fits.hwnd), (ForegroundApp{"fits.exe", "Fits"}));

    const auto ended = desktop.launch("C:\\Tools\\Gone.exe");
    desktop.end_process(ended.pid);
    EXPECT_EQ(foreground_process_info(ended.hwnd), std::nullopt);
}

TEST(ForegroundProcessInfo, FailedCallsYieldNothingAndLeakNoHandle) {
    sim::Desktop desktop;
    const auto app = desktop.launch("C:\\Tools\\App.exe", "App Description");
    const std::size_t handles = sim::open_handle_count();
    struct Case {
        sim::Api api;
        sim::Failure failure;
        std::optional<ForegroundApp> expected;
    };
    const Case cases[] = {
        {sim::Api::OpenProcess, {}, std::nullopt},
        {sim::Api::OpenProcess, {.all_ones = true}, std::nullopt},
        {sim::Api::QueryFullProcessImageNameW, {}, std::nullopt},
        // Without the version resource the file name is shown.
        {sim::Api::GetFileVersionInfoSizeW, {}, ForegroundApp{"app.exe", "App"}},
        {sim::Api::GetFileVersionInfoW, {}, ForegroundApp{"app.exe", "App"}},
        {sim::Api::VerQueryValueW, {}, ForegroundApp{"app.exe", "App"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.api));
        desktop.fail(c.api, c.failure);
        EXPECT_EQ(foreground_process_info(app.hwnd), c.expected);
        desktop.clear_failures();
        EXPECT_EQ(sim::open_handle_count(), handles);
    }
    EXPECT_EQ(foreground_process_info(app.hwnd), (ForegroundApp{"app.exe", "App Description"}));
    EXPECT_EQ(sim::open_handle_count(), handles);
}

TEST(ExeFileDescription, ReadsTheStringTableOfEachTranslation) {
    sim::Desktop desktop;
    sim::VersionInfo info;
    info.translations = {{0x0409, 0x04B0}};
    // Stored keys are upper case, queried ones lower case; the lookup ignores case.
    info.strings.push_back({0x0409, 0x04B0, u"FileDescription", u"Described", true});
    desktop.set_version_info("C:\\Tools\\Described.exe", info);
    EXPECT_EQ(exe_file_description("C:\\Tools\\Described.exe"), "Described");
    EXPECT_EQ(exe_file_description("c:\\tools\\described.EXE"), "Described");  // file names ignore case
    EXPECT_EQ(exe_file_description("C:\\Tools\\Missing.exe"), std::nullopt);

    // No fallback to a language the table does not list.
    sim::VersionInfo unlisted;
    unlisted.translations = {{0x0407, 0x04B0}};
    unlisted.strings.push_back({0x0409, 0x04B0, u"FileDescription", u"English Only", true});
    desktop.set_version_info("C:\\Tools\\Unlisted.exe", unlisted);
    EXPECT_EQ(exe_file_description("C:\\Tools\\Unlisted.exe"), std::nullopt);
}

}  // namespace
}  // namespace dw
