// The registry calls over the simulated session's keys: opening, reading the default and
// named values with the size protocol, letter case, and handles.
#include "winapi/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winapi/simulator.hpp"

namespace dw::sim {
namespace {

constexpr const char16_t* kCodeKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\code.exe";

TEST(Registry, OpensStoredKeysAndTheWayToThem) {
    Desktop desktop;
    desktop.set_app_path(RegistryRoot::LocalMachine, "Code.exe", "C:\\Code\\Code.exe");
    const std::size_t handles = open_handle_count();

    struct Case {
        HKEY root;
        const char16_t* path;
        LSTATUS expected;
    };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, kCodeKey, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"software\\MICROSOFT\\windows\\currentversion\\app paths\\CODE.EXE", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", ERROR_SUCCESS},  // on the way to a stored key
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Micro", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, kCodeKey, ERROR_FILE_NOT_FOUND},  // the other root
        {reinterpret_cast<HKEY>(0x1234), kCodeKey, ERROR_INVALID_HANDLE},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(c.root, c.path, 0, KEY_READ, &key), c.expected);
        EXPECT_EQ(key != nullptr, c.expected == ERROR_SUCCESS);
        if (key) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        }
    }
    // A key opened below an opened key.
    HKEY parent = nullptr, child = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows", 0, KEY_READ, &parent), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(parent, u"CurrentVersion\\App Paths\\code.exe", 0, KEY_READ, &child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);  // already closed
    EXPECT_EQ(open_handle_count(), handles);

    desktop.fail(Api::RegOpenKeyExW, {.error = ERROR_ACCESS_DENIED, .times = 1});
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCodeKey, 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    desktop.remove_app_path(RegistryRoot::LocalMachine, "code.exe");
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCodeKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ValuesFollowTheSizeProtocol) {
    Desktop desktop;
    desktop.set_app_path(RegistryRoot::CurrentUser, "code.exe", "C:\\Code\\Code.exe");
    desktop.set_registry_value(RegistryRoot::CurrentUser, app_paths_key("code.exe"), "Path",
                               RegistryValue{REG_DWORD, {1, 0, 0, 0}});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kCodeKey, 0, KEY_READ, &key), ERROR_SUCCESS);

    const std::u16string expected = u"C:\\Code\\Code.exe";
    const DWORD bytes = static_cast<DWORD>((expected.size() + 1) * 2);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // size only
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, bytes);

    std::vector<BYTE> small(4);
    size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, bytes);

    std::vector<char16_t> text(expected.size() + 1);
    size = static_cast<DWORD>(text.size() * 2);
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text.data(), text.size()), expected + u'\0');

    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, u"PATH", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Changes after the open are seen by the open key.
    desktop.set_app_path(RegistryRoot::CurrentUser, "code.exe", "D:\\Code.exe");
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 24u);
    desktop.fail(Api::RegQueryValueExW, {.error = ERROR_ACCESS_DENIED, .times = 1});
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace dw::sim
