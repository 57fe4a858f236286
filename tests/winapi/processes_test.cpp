// Processes, handles and threads of the stand-in.
#include "winapi/processes.hpp"

#include <gtest/gtest.h>

#include <future>

#include "winapi/clocks.hpp"
#include "winapi/simulator.hpp"

namespace {

using dw::sim::Desktop;

TEST(Processes, ImageNameHonoursTheBufferSize) {
    Desktop desktop;
    const DWORD pid = desktop.add_process(u"C:\\Apps\\Tool.exe");  // 16 units
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(process, nullptr);

    WCHAR buffer[64] = {};
    DWORD size = 16;  // no room for the NUL
    EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, buffer, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    size = 17;
    ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, buffer, &size));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Apps\\Tool.exe");

    size = 64;
    ASSERT_TRUE(QueryFullProcessImageNameW(process, PROCESS_NAME_NATIVE, buffer, &size));
    EXPECT_EQ(std::u16string(buffer, size), u"\\Device\\HarddiskVolume3\\Apps\\Tool.exe");
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Processes, OpenProcessRefusals) {
    Desktop desktop;
    const std::size_t handles = dw::sim::open_handle_count();
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 999999), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const DWORD pid = desktop.add_process("C:\\Windows\\System32\\csrss.exe");
    desktop.set_access_denied(pid);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(dw::sim::open_handle_count(), handles);

    // A handle without query rights cannot read the image name.
    desktop.set_access_denied(pid, false);
    HANDLE bare = OpenProcess(0, FALSE, pid);
    WCHAR buffer[64];
    DWORD size = 64;
    EXPECT_FALSE(QueryFullProcessImageNameW(bare, 0, buffer, &size));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(bare);
}

TEST(Processes, FailuresCanBeCounted) {
    Desktop desktop;
    desktop.fail(dw::sim::Api::GetModuleHandleW, {.error = ERROR_NOT_ENOUGH_MEMORY, .times = 1});
    EXPECT_EQ(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST(Processes, SystemFunctionsAreFoundWhereWindowsHasThem) {
    Desktop desktop;
    const HMODULE kernel32 = GetModuleHandleW(u"KERNEL32.DLL");
    const HMODULE kernelbase = GetModuleHandleW(u"kernelbase.dll");
    ASSERT_NE(kernel32, nullptr);
    ASSERT_NE(kernelbase, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"user32.dll"), nullptr);
    EXPECT_NE(GetProcAddress(kernel32, "SetThreadDescription"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, "QueryInterruptTime"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    const FARPROC found = GetProcAddress(kernelbase, "QueryInterruptTime");
    ASSERT_NE(found, nullptr);
    ULONGLONG units = 0;
    reinterpret_cast<void(WINAPI*)(PULONGLONG)>(reinterpret_cast<void (*)()>(found))(&units);
    EXPECT_EQ(units, 36000000000u);  // the virtual desktop's hour since boot

    desktop.fail(dw::sim::Api::GetProcAddress, {.error = ERROR_PROC_NOT_FOUND, .times = 1});
    EXPECT_EQ(GetProcAddress(kernelbase, "QueryInterruptTime"), nullptr);
    EXPECT_NE(GetProcAddress(kernelbase, "QueryInterruptTime"), nullptr);
}

DWORD WINAPI wait_for_release(LPVOID parameter) {
    auto* gate = static_cast<std::shared_future<DWORD>*>(parameter);
    return gate->get();
}

TEST(Processes, ThreadsCanBeWaitedFor) {
    Desktop desktop;
    std::promise<DWORD> release;
    std::shared_future<DWORD> gate = release.get_future().share();
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, wait_for_release, &gate, 0, &tid);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    release.set_value(0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));

    desktop.fail(dw::sim::Api::CreateThread, {.error = ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(CreateThread(nullptr, 0, wait_for_release, &gate, 0, &tid), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

std::u16string image_of(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return u"";
    WCHAR buffer[64];
    DWORD size = 64;
    std::u16string image = QueryFullProcessImageNameW(h, 0, buffer, &size) ? std::u16string(buffer, size) : u"";
    CloseHandle(h);
    return image;
}

TEST(Processes, ADesktopIsCurrentForItsLifetime) {
    Desktop outer;
    const DWORD pid = outer.add_process("C:\\Outer.exe");
    {
        Desktop inner;
        ASSERT_EQ(inner.add_process("C:\\Inner.exe"), pid);  // pids are handed out alike
        EXPECT_EQ(image_of(pid), u"C:\\Inner.exe");
    }
    EXPECT_EQ(image_of(pid), u"C:\\Outer.exe");
}

}  // namespace
