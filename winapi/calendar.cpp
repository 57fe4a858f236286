// The calendar's zone is the simulated session's.
#include "winapi/calendar.hpp"

#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"

namespace dw::winrt {

std::optional<std::u16string> calendar_time_zone() {
    auto session = sim::detail::session_for_thread();
    if (session->take_failure(sim::Api::CalendarTimeZone)) return std::nullopt;
    std::lock_guard lock(session->mutex);
    return session->zone;
}

}  // namespace dw::winrt
