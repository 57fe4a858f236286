// Win32 clocks read from the simulated session.
#include "winapi/clocks.hpp"

#include "winapi/local_time.hpp"
#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"

using namespace dw::sim::detail;

namespace {

void store(LPFILETIME out, LONGLONG value) {
    const auto v = static_cast<std::uint64_t>(value);
    out->dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

dw::sim::ClockReading read_clocks() {
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    return session->clock_reading();
}

}  // namespace

DWORD WINAPI GetTickCount() { return read_clocks().tick_count; }

ULONGLONG WINAPI GetTickCount64() { return read_clocks().interrupt_time / 10000; }

void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time) {
    if (time) store(time, dw::sim::filetime_of(read_clocks().utc));
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    // The coarse clock ticks in milliseconds here.
    if (time) {
        const LONGLONG precise = dw::sim::filetime_of(read_clocks().utc);
        store(time, precise - precise % 10000);
    }
}

void WINAPI QueryInterruptTime(PULONGLONG interrupt_time) {
    if (interrupt_time) *interrupt_time = read_clocks().interrupt_time;
}

BOOL WINAPI QueryUnbiasedInterruptTime(PULONGLONG unbiased_time) {
    if (!unbiased_time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *unbiased_time = read_clocks().unbiased_interrupt_time;
    return TRUE;
}

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    auto session = session_for_thread();
    dw::Instant utc;
    std::u16string zone;
    {
        std::lock_guard lock(session->mutex);
        utc = session->clock.now().utc;
        zone = session->zone;
    }
    const auto local = local_time_in(zone, utc);
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd(day);
    const date::hh_mm_ss<std::chrono::milliseconds> tod(local - day);
    time->wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
    time->wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    time->wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    time->wDayOfWeek = static_cast<WORD>(date::weekday(day).c_encoding());
    time->wHour = static_cast<WORD>(tod.hours().count());
    time->wMinute = static_cast<WORD>(tod.minutes().count());
    time->wSecond = static_cast<WORD>(tod.seconds().count());
    time->wMilliseconds = static_cast<WORD>(tod.subseconds().count());
}
