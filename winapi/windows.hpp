// The one header the monitor includes for the Windows services it calls. On Windows it
// is the system's headers; elsewhere it is this folder's stand-in over a simulated desktop.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <realtimeapiset.h>
#include <winreg.h>
#include <winver.h>
#include <wtsapi32.h>
#else
#include "winapi/calendar.hpp"
#include "winapi/clocks.hpp"
#include "winapi/errors.hpp"
#include "winapi/processes.hpp"
#include "winapi/registry.hpp"
#include "winapi/types.hpp"
#include "winapi/user32.hpp"
#include "winapi/version.hpp"
#include "winapi/wtsapi32.hpp"
#endif
