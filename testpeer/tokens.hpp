// Tokens the peer issues: random, unguessable, and kept only as hashes in its store.
#pragma once

#include <string>
#include <string_view>

namespace dw::testpeer {

// `prefix` followed by 32 random bytes in unpadded base64url (43 characters).
std::string random_token(std::string_view prefix);

// A short random identifier for ids that appear in paths: `prefix` and 16 random bytes
// in lower-case hex.
std::string random_id(std::string_view prefix);

// The hex BLAKE2b digest under which a token is stored and looked up.
std::string token_hash(std::string_view token);

// Compares two texts in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace dw::testpeer
