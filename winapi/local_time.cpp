// Zone lookup for the stand-in's local time.
#include "winapi/local_time.hpp"

#include "core/unicode.hpp"

namespace dw::sim::detail {

date::local_time<std::chrono::milliseconds> local_time_in(std::u16string_view zone, Instant utc) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(utc);
    try {
        const date::time_zone* z = date::locate_zone(utf16_to_utf8_lossy(zone));
        return z->to_local(ms);
    } catch (const std::exception&) {
        return date::local_time<std::chrono::milliseconds>(ms.time_since_epoch());
    }
}

}  // namespace dw::sim::detail
