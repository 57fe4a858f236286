// Win32 terminal services: session notifications and session information.
#pragma once

#include "winapi/types.hpp"
#include "winapi/user32.hpp"

#ifdef _WIN32
#include <windows.h>
#include <wtsapi32.h>
#else

#define WTS_CURRENT_SERVER_HANDLE (static_cast<HANDLE>(nullptr))
inline constexpr DWORD WTS_CURRENT_SESSION = static_cast<DWORD>(-1);

inline constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;
inline constexpr DWORD NOTIFY_FOR_ALL_SESSIONS = 1;

inline constexpr WPARAM WTS_CONSOLE_CONNECT = 0x1;
inline constexpr WPARAM WTS_CONSOLE_DISCONNECT = 0x2;
inline constexpr WPARAM WTS_REMOTE_CONNECT = 0x3;
inline constexpr WPARAM WTS_REMOTE_DISCONNECT = 0x4;
inline constexpr WPARAM WTS_SESSION_LOGON = 0x5;
inline constexpr WPARAM WTS_SESSION_LOGOFF = 0x6;
inline constexpr WPARAM WTS_SESSION_LOCK = 0x7;
inline constexpr WPARAM WTS_SESSION_UNLOCK = 0x8;
inline constexpr WPARAM WTS_SESSION_REMOTE_CONTROL = 0x9;

enum WTS_INFO_CLASS {
    WTSInitialProgram = 0,
    WTSApplicationName = 1,
    WTSWorkingDirectory = 2,
    WTSOEMId = 3,
    WTSSessionId = 4,
    WTSUserName = 5,
    WTSWinStationName = 6,
    WTSDomainName = 7,
    WTSConnectState = 8,
    WTSClientBuildNumber = 9,
    WTSClientName = 10,
    WTSClientDirectory = 11,
    WTSClientProductId = 12,
    WTSClientHardwareId = 13,
    WTSClientAddress = 14,
    WTSClientDisplay = 15,
    WTSClientProtocolType = 16,
    WTSIdleTime = 17,
    WTSLogonTime = 18,
    WTSIncomingBytes = 19,
    WTSOutgoingBytes = 20,
    WTSIncomingFrames = 21,
    WTSOutgoingFrames = 22,
    WTSClientInfo = 23,
    WTSSessionInfo = 24,
    WTSSessionInfoEx = 25,
};

enum WTS_CONNECTSTATE_CLASS {
    WTSActive = 0,
    WTSConnected = 1,
    WTSConnectQuery = 2,
    WTSShadow = 3,
    WTSDisconnected = 4,
    WTSIdle = 5,
    WTSListen = 6,
    WTSReset = 7,
    WTSDown = 8,
    WTSInit = 9,
};

inline constexpr int WINSTATIONNAME_LENGTH = 32;
inline constexpr int DOMAIN_LENGTH = 17;
inline constexpr int USERNAME_LENGTH = 20;

struct WTSINFOW {
    WTS_CONNECTSTATE_CLASS State;
    DWORD SessionId;
    DWORD IncomingBytes;
    DWORD OutgoingBytes;
    DWORD IncomingFrames;
    DWORD OutgoingFrames;
    DWORD IncomingCompressedBytes;
    DWORD OutgoingCompressedBytes;
    WCHAR WinStationName[WINSTATIONNAME_LENGTH];
    WCHAR Domain[DOMAIN_LENGTH];
    WCHAR UserName[USERNAME_LENGTH + 1];
    LARGE_INTEGER ConnectTime;
    LARGE_INTEGER DisconnectTime;
    LARGE_INTEGER LastInputTime;
    LARGE_INTEGER LogonTime;
    LARGE_INTEGER CurrentTime;
};
static_assert(sizeof(WTSINFOW) == 216, "WTSINFOW must have the Windows layout");

BOOL WINAPI WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
BOOL WINAPI WTSUnRegisterSessionNotification(HWND hwnd);
// The buffer is released with WTSFreeMemory; `bytes` is its size.
BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD session_id, WTS_INFO_CLASS info_class,
                                        LPWSTR* buffer, DWORD* bytes);
void WINAPI WTSFreeMemory(PVOID memory);

#endif  // _WIN32

// WTSSessionInfoEx: a WTSINFOEXW whose Level is 1. SessionFlags tells whether the session
// is locked (WTS_SESSIONSTATE_LOCK), unlocked (WTS_SESSIONSTATE_UNLOCK) or not known.
#if !defined(_WIN32) || !defined(WTS_SESSIONSTATE_LOCK)
// Declared as documented for Windows 7 and later, for the stand-in and for MinGW-w64
// headers that stop before the session's extended information.
#ifdef _WIN32
inline constexpr WTS_INFO_CLASS WTSSessionInfoEx = static_cast<WTS_INFO_CLASS>(25);
#endif
inline constexpr LONG WTS_SESSIONSTATE_UNKNOWN = static_cast<LONG>(0xFFFFFFFF);
inline constexpr LONG WTS_SESSIONSTATE_LOCK = 0x0;
inline constexpr LONG WTS_SESSIONSTATE_UNLOCK = 0x1;

struct WTSINFOEX_LEVEL1_W {
    ULONG SessionId;
    WTS_CONNECTSTATE_CLASS SessionState;
    LONG SessionFlags;
    WCHAR WinStationName[WINSTATIONNAME_LENGTH + 1];
    WCHAR UserName[USERNAME_LENGTH + 1];
    WCHAR DomainName[DOMAIN_LENGTH + 1];
    LARGE_INTEGER LogonTime;
    LARGE_INTEGER ConnectTime;
    LARGE_INTEGER DisconnectTime;
    LARGE_INTEGER LastInputTime;
    LARGE_INTEGER CurrentTime;
    DWORD IncomingBytes;
    DWORD OutgoingBytes;
    DWORD IncomingFrames;
    DWORD OutgoingFrames;
    DWORD IncomingCompressedBytes;
    DWORD OutgoingCompressedBytes;
};

union WTSINFOEX_LEVEL_W {
    WTSINFOEX_LEVEL1_W WTSInfoExLevel1;
};

struct WTSINFOEXW {
    DWORD Level;
    WTSINFOEX_LEVEL_W Data;
};

#endif  // !_WIN32 || !WTS_SESSIONSTATE_LOCK

static_assert(sizeof(WTSINFOEX_LEVEL1_W) == 224, "WTSINFOEX_LEVEL1_W must have the Windows layout");
static_assert(sizeof(WTSINFOEXW) == 232, "WTSINFOEXW must have the Windows layout");
