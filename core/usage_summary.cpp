#include "core/usage_summary.hpp"

namespace dw {

void add_bucket(UsageDay& day, std::uint32_t local_hour, std::uint32_t seconds) {
    day.active_seconds = saturating_add(day.active_seconds, seconds);
    if (local_hour < 6 || local_hour >= 21) day.late_night_seconds = saturating_add(day.late_night_seconds, seconds);
}

json::Ordered serialize_usage_day(const UsageDay& day) {
    json::Ordered j = json::Ordered::object();
    j["local_date"] = day.local_date;
    j["active_seconds"] = day.active_seconds;
    j["late_night_seconds"] = day.late_night_seconds;
    return j;
}

json::Ordered serialize_top_app(const TopApp& app) {
    json::Ordered j = json::Ordered::object();
    j["app_id"] = app.app_id;
    j["category"] = app.category;
    j["active_seconds"] = app.active_seconds;
    if (app.display_name) j["display_name"] = *app.display_name;
    return j;
}

}  // namespace dw
