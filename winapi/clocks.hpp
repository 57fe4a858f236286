// Win32 clocks: the UTC system time, the interrupt clocks, the tick count and local time.
#pragma once

#include "winapi/types.hpp"

#ifdef _WIN32
#include <windows.h>
#include <realtimeapiset.h>
#else

using PULONGLONG = ULONGLONG*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// Milliseconds since the system started, sleep included; wraps after about 49.7 days.
DWORD WINAPI GetTickCount();
// The same without the wrap (and without the simulated tick-count offset).
ULONGLONG WINAPI GetTickCount64();
// UTC in 100 ns units since 1601-01-01.
void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
// 100 ns units since the system started, time asleep included.
void WINAPI QueryInterruptTime(PULONGLONG interrupt_time);
// 100 ns units since the system started, time asleep left out.
BOOL WINAPI QueryUnbiasedInterruptTime(PULONGLONG unbiased_time);
// The current time in the system's local time zone.
void WINAPI GetLocalTime(LPSYSTEMTIME time);

#endif  // _WIN32
