#include "core/zone.hpp"

#include <exception>
#include <string>

namespace dw {

TimeZone find_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

TimeZone utc_zone() {
    static const TimeZone utc = [] {
        TimeZone z = find_zone("UTC");
        return z ? z : find_zone("Etc/UTC");
    }();
    return utc;
}

TimeZone zone_or_utc(std::string_view name) {
    TimeZone z = find_zone(name);
    return z ? z : utc_zone();
}

}  // namespace dw
