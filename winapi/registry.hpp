// The Win32 registry calls the program reads with: opening a key, reading one value and
// closing the key. Elsewhere they read the simulated session's registry.
#pragma once

#include "winapi/errors.hpp"
#include "winapi/types.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winreg.h>
#else

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

// The predefined roots.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;  // standard read, query value, enumerate, notify

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD ERROR_MORE_DATA = 234;

// Opens `sub_key` (backslash-separated, any letter case) below `key`, a predefined root
// or a key opened before. Returns ERROR_SUCCESS or the error code; the thread's last
// error is left alone, as the registry calls do.
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
// Reads the value `value_name` (null or empty: the key's default value). `*data_bytes`
// holds the buffer's size and receives the value's size; a buffer that is too small
// gives ERROR_MORE_DATA, a null `data` only the size and type.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD data_bytes);
LSTATUS WINAPI RegCloseKey(HKEY key);

#endif  // _WIN32
