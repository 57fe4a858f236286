// Instants from RFC 3339 text, for readable test tables.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/time.hpp"

namespace dw::test {

inline Instant at(std::string_view text) {
    auto t = parse_rfc3339(text);
    EXPECT_TRUE(t) << text;
    return t ? *t : Instant{};
}

}  // namespace dw::test
