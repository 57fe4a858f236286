// Win32 version resources of executable files.
#pragma once

#include "winapi/types.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winver.h>
#else

using PUINT = UINT*;

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// Size in bytes of the file's version resource; 0 when it has none.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR filename, LPDWORD handle);
BOOL WINAPI GetFileVersionInfoW(LPCWSTR filename, DWORD handle, DWORD length, LPVOID data);
// `length` is in bytes for binary values ("\VarFileInfo\Translation") and in UTF-16 units
// for strings, the terminating NUL included when the resource has one.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, PUINT length);

#endif  // _WIN32
