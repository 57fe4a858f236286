// Standard base64 (RFC 4648, with padding), for bytes kept in text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dw {

std::string base64_encode(const unsigned char* data, std::size_t size);

// Only the canonical form decodes: a multiple of four characters from the standard
// alphabet, "=" only as the one or two last, and no stray bits in the last character.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

}  // namespace dw
