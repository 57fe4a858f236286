// What the device calls leave in the peer's store, and the account switch for usage
// uploads. For tests and for the account-settings group, which derives the monthly
// allowances from the uploaded events. Call these outside any with_db of your own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "testpeer/store.hpp"

namespace dw::testpeer {

struct UploadedEvent {
    std::string device_id;
    std::string event_id;
    std::int64_t seq = 0;
    std::string occurred_at;  // as sent
    std::string local_tz;
    std::string type;
    std::string payload;  // compact JSON, keys sorted
    bool operator==(const UploadedEvent&) const = default;
};

struct UploadedUsage {
    std::string device_id;
    std::string hour_start_utc;  // whole seconds, "Z"
    std::string bundle_id;
    std::string local_tz;
    std::uint32_t active_seconds = 0;
    std::optional<std::string> display_name;
    bool operator==(const UploadedUsage&) const = default;
};

// A device's events by seq, and its usage by hour then application.
Expected<std::vector<UploadedEvent>, std::string> uploaded_events(Store& store, std::string_view device_id);
Expected<std::vector<UploadedUsage>, std::string> uploaded_usage(Store& store, std::string_view device_id);

// The events of one type from every device of the account, by arrival.
Expected<std::vector<UploadedEvent>, std::string> account_events_of_type(Store& store, AccountId account,
                                                                         std::string_view type);

// Usage upload is on for every account until switched off; while off, the usage
// endpoint answers 404.
Expected<void, std::string> set_usage_upload_enabled(Store& store, AccountId account, bool enabled);

}  // namespace dw::testpeer
