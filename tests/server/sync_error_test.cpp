#include "desktop/server/sync_error.hpp"

#include <gtest/gtest.h>

using namespace dw;

TEST(SyncErrorText, EachVariantInOrderHasItsDisplayText) {
    struct Case {
        SyncError error;
        std::size_t index;
        const char* text;
    };
    const Case cases[] = {
        {SyncError::Http{"Couldn't connect to server"}, 0, "HTTP error: Couldn't connect to server"},
        {SyncError::Json{"missing field `current`"}, 1, "JSON error: missing field `current`"},
        {SyncError::Database{"disk I/O error"}, 2, "Database error: disk I/O error"},
        {SyncError::InvalidCredentials{}, 3, "Invalid credentials"},
        {SyncError::Server{"nope", 503}, 4, "Server error (HTTP 503): nope"},
        {SyncError::Unauthorized{}, 5, "Authorization failed"},
        {SyncError::RetriesExhausted{}, 6, "Sync failed after retries"},
        {SyncError::AckBehind{120, 100}, 7,
         "Server acked seq 100 but batch ran through 120; queue is not draining"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.value.index(), c.index) << c.text;
        EXPECT_EQ(fmt_sync_error(c.error), c.text);
        EXPECT_EQ(fmt::format("sync: {}", c.error), std::string("sync: ") + c.text);
    }
}

TEST(SyncErrorText, ServerErrorWithEmptyBodyEndsWithColonAndBlank) {
    EXPECT_EQ(fmt_sync_error(SyncError::Server{"", 500}), "Server error (HTTP 500): ");
}

TEST(SyncErrorText, MissingCredentialsIsAServerErrorWithStatus200) {
    SyncError e = missing_credentials_error();
    EXPECT_TRUE(e.is_status(200));
    EXPECT_EQ(fmt_sync_error(e), "Server error (HTTP 200): approved pairing response missing credential fields");
}
