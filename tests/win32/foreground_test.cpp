// Application identity through the real process and version-resource calls.
#include "windows/foreground.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/utf8_path.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/win32/support/front_window.hpp"

namespace dw {
namespace {

TEST(Win32Foreground, IdentifiesAnotherProgramsWindowByItsExecutable) {
    // A copy under another name: the identity follows the file name, the description
    // its version resource.
    test::TempDir dir;
    const auto copy = dir.path() / path_from_utf8("Ünïcode Tool.EXE");
    std::filesystem::copy_file(test::program_folder() / "dw_front_window.exe", copy);
    {
        const test::FrontWindow front(copy, L"Copy");
        const auto app = foreground_process_info(front.window());
        ASSERT_TRUE(app);
        EXPECT_EQ(app->app_id, "Ünïcode tool.exe");
        EXPECT_EQ(app->display_name, "Duskwatch front window");
    }
}

TEST(Win32Foreground, OwnWindowsAndMissingWindowsYieldNothing) {
    HWND own = CreateWindowExW(0, L"STATIC", L"own", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(foreground_process_info(own), std::nullopt);
    DestroyWindow(own);
    EXPECT_EQ(foreground_process_info(own), std::nullopt);  // no longer a window: process id 0
}

TEST(Win32Foreground, DescriptionComesFromTheFirstTranslationWithText) {
    const auto helper = path_to_utf8(test::program_folder() / "dw_front_window.exe");
    EXPECT_EQ(exe_file_description(helper), "Duskwatch front window");
    // The test program itself has no version resource.
    EXPECT_EQ(exe_file_description(path_to_utf8(test::program_folder() / "win32_tests.exe")), std::nullopt);
    EXPECT_EQ(exe_file_description("C:\\no such folder\\tool.exe"), std::nullopt);
}

}  // namespace
}  // namespace dw
