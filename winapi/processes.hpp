// Win32 processes, threads, handles, pipes and the environment.
#pragma once

#include "winapi/errors.hpp"
#include "winapi/types.hpp"

#ifdef _WIN32
#include <windows.h>
#else

#include <cstddef>

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using SIZE_T = std::size_t;
using PHANDLE = HANDLE*;
using PCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPCSTR = const char*;
using FARPROC = LONG_PTR(WINAPI*)();

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD PROCESS_NAME_NATIVE = 0x00000001;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
// CreateThread: the stack size is the reservation, not the initial commit.
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);

DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetCurrentThreadId();
// A pseudo handle that names the calling thread; closing it does nothing.
HANDLE WINAPI GetCurrentThread();
// The module of the executable for NULL, and the system modules "kernel32.dll" and
// "kernelbase.dll" (any letter case); other module names are not found.
HMODULE WINAPI GetModuleHandleW(LPCWSTR module_name);
// The stand-in's own SetThreadDescription (kernel32, kernelbase) and QueryInterruptTime
// (kernelbase, as on Windows); NULL with ERROR_PROC_NOT_FOUND for anything else.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

HANDLE WINAPI OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
BOOL WINAPI CloseHandle(HANDLE handle);
// `size` is the buffer's size in UTF-16 units on input and the units written, without the
// terminating NUL, on output.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exe_name, PDWORD size);

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creation_flags,
                           LPDWORD thread_id);
HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
// Threads and processes started by CreateThread and CreateProcessW can be waited for.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

BOOL WINAPI CreatePipe(PHANDLE read_pipe, PHANDLE write_pipe, LPSECURITY_ATTRIBUTES attributes,
                       DWORD size);
BOOL WINAPI SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read,
                     LPOVERLAPPED overlapped);
// Starts a host program: the first word of `command_line` is looked up on PATH; only the
// standard handles of `startup_info` are honoured (a NULL one reads or writes nothing).
BOOL WINAPI CreateProcessW(LPCWSTR application_name, LPWSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                           DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                           LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

#endif  // _WIN32
