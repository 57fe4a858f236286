// Windows data protection (CryptProtectData / CryptUnprotectData), current-user scope.
//
// On hosts without Windows the stand-in seals data with libsodium's secretbox under a
// random key of the current user, kept in a file readable by that user only:
//   $DUSKWATCH_DPAPI_DIR/dpapi-user.key when that variable is set (tests use a temporary
//   folder), else $XDG_CONFIG_HOME/duskwatch/dpapi-user.key, else ~/.config/duskwatch/...
// The key file is created on first use. Sealed blobs start with a marker, so data this
// call did not produce fails to unprotect, as it does on Windows; so does a blob sealed
// under another user's key. Failing calls set the thread's last error: ERROR_INVALID_DATA
// for data it did not produce, NTE_BAD_KEY_STATE for a sealed blob the user's key cannot
// open (the key is missing, unusable or another one), as on Windows for another user's.
#pragma once

#include "winapi/types.hpp"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>
#else

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;

// Only ever passed as null here; the prompt is a Windows UI feature.
struct CRYPTPROTECT_PROMPTSTRUCT;

using HLOCAL = HANDLE;

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// Seals pDataIn for the current user. pDataOut->pbData is allocated and must be released
// with LocalFree. szDataDescr (may be null) is kept inside the blob; pOptionalEntropy
// (may be null) must be given again to unprotect. CRYPTPROTECT_LOCAL_MACHINE is not
// supported by the stand-in and fails.
BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                             PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                             DATA_BLOB* pDataOut);

// Opens a blob sealed by CryptProtectData for the current user. On success
// pDataOut->pbData (and *ppszDataDescr when asked for) must be released with LocalFree.
BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                               PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                               DATA_BLOB* pDataOut);

// Releases memory returned by the two calls above; null is allowed. Returns null.
HLOCAL WINAPI LocalFree(HLOCAL hMem);

#include <string>

namespace dw::sim {

// Stand-in only: after CryptUnprotectData failed on this thread with NTE_BAD_KEY_STATE,
// what is wrong with the user's key file and how to fix it; empty otherwise.
std::string data_protection_key_problem();

}  // namespace dw::sim

#endif  // _WIN32
