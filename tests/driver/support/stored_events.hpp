// The events table as stored text, for exact comparisons in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_log.hpp"

namespace dw::test {

struct StoredEvent {
    std::string type;
    std::string payload;      // the stored JSON text
    std::string local_tz;
    std::string occurred_at;  // the stored instant text
    bool operator==(const StoredEvent&) const = default;
};

inline void PrintTo(const StoredEvent& e, std::ostream* os) {
    *os << e.type << " " << e.payload << " @" << e.occurred_at << " " << e.local_tz;
}

// Every row in seq order.
inline std::vector<StoredEvent> stored_events(EventLog& log) {
    std::vector<StoredEvent> out;
    auto st = log.prepare("SELECT type, payload, local_tz, occurred_at FROM events ORDER BY seq");
    EXPECT_TRUE(st);
    if (!st) return out;
    while (true) {
        auto more = st->step();
        EXPECT_TRUE(more);
        if (!more || !*more) break;
        auto row = st->row();
        out.push_back({*row.get_text(0), *row.get_text(1), *row.get_text(2), *row.get_text(3)});
    }
    return out;
}

}  // namespace dw::test
