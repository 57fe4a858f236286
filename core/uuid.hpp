// Version-4 UUIDs from the operating system's cryptographic random source.
#pragma once

#include <string>

#include "core/expected.hpp"

namespace dw {

// 36 lower-case hexadecimal characters with hyphens (8-4-4-4-12), version 4, RFC 4122
// variant. Fails with the errno text when the random source cannot be read.
Expected<std::string, std::string> uuid_v4();

}  // namespace dw
