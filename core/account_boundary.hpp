// Where one account's part of the event log ends. Events and usage hours are uploaded to
// the account the computer is linked to when the upload runs, so at an unlink, a sign-out
// and a pairing whatever is still waiting is set apart: it stays in the log and its
// reports but is never sent, to this account or to the next.
//
// In the stored form: events waiting get `synced` 1 (as if acknowledged); usage hours
// waiting get `synced` 2, which no upload selects and later credits keep, since the hour
// under way holds seconds of both accounts and goes to neither. Files of earlier versions
// read as before: they have no 2, and an earlier version takes a 2 for uploaded.
#pragma once

#include <cstdint>

#include "core/event_log.hpp"

namespace dw {

inline constexpr std::int64_t kUsageOfEarlierAccount = 2;

namespace sql {
inline constexpr std::string_view end_account_events = "UPDATE events SET synced = 1 WHERE synced = 0";
inline constexpr std::string_view end_account_usage = "UPDATE app_usage_hourly SET synced = 2 WHERE synced = 0";
}  // namespace sql

// How many rows were set apart.
struct AccountBoundary {
    std::int64_t events = 0;
    std::int64_t usage_hours = 0;
};

// Sets apart every event and usage hour not yet uploaded, in one transaction: all or none.
Expected<AccountBoundary, EventLogError> end_account_uploads(EventLog& log);

}  // namespace dw
