// Version resources built by the simulator and read with the Win32 calls, in their
// real length units.
#include "winapi/version.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winapi/simulator.hpp"

namespace {

using dw::sim::Desktop;
using dw::sim::VersionInfo;

std::vector<BYTE> load(const char16_t* path) {
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) return {};
    return block;
}

TEST(VersionResource, LengthsAreBytesForTablesAndUnitsForText) {
    Desktop desktop;
    VersionInfo info;
    info.translations = {{0x0409, 0x04B0}, {0x0407, 0x04E4}};
    info.translation_padding = 2;
    info.strings.push_back({0x0409, 0x04B0, u"FileDescription", u"Tool", true});
    info.strings.push_back({0x0407, 0x04E4, u"FileDescription", u"Werkzeug", false});
    desktop.set_version_info("C:\\Tools\\Tool.exe", info);

    const auto block = load(u"C:\\Tools\\Tool.exe");
    ASSERT_FALSE(block.empty());
    LPVOID value = nullptr;
    UINT length = 0;

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 10u);
    WORD table[4];
    std::memcpy(table, value, sizeof table);
    EXPECT_EQ(table[0], 0x0409);
    EXPECT_EQ(table[1], 0x04B0);
    EXPECT_EQ(table[2], 0x0407);
    EXPECT_EQ(table[3], 0x04E4);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileDescription", &value, &length));
    EXPECT_EQ(length, 5u);  // four characters and the NUL
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value), length), std::u16string(u"Tool\0", 5));
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704E4\\filedescription", &value, &length));
    EXPECT_EQ(length, 8u);  // no NUL stored

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwSignature, VS_FFI_SIGNATURE);

    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041104b0\\FileDescription", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductName", &value, &length));
}

TEST(VersionResource, MissingResourceAndShortBuffer) {
    Desktop desktop;
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Tools\\None.exe", &handle), 0u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

    desktop.set_version_info("C:\\Tools\\Tool.exe", VersionInfo::with_description("Tool"));
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\TOOLS\\tool.exe", nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    EXPECT_FALSE(GetFileVersionInfoW(u"C:\\Tools\\Tool.exe", 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    desktop.remove_version_info("C:\\Tools\\Tool.exe");
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Tools\\Tool.exe", nullptr), 0u);
}

}  // namespace
