// What an update's signed trusted comment says the package is.
//
// Only the package and this comment are signed; the manifest around them is not. So the
// comment names the platform, the processor and the version the package was built for,
// and an update is taken only when they are the ones this check asked for and the
// manifest offers. Without that, a manifest could offer an older signed package as a
// newer version.
//
// The comment is fields separated by spaces or tabs, each "key:value"; the three below
// must each appear once, anything else (minisign's own timestamp and file) is ignored:
//
//     timestamp:1735689600	file:duskwatch	target:linux arch:x86_64 version:0.1.8
#pragma once

#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

struct SignedRelease {
    std::string target;
    std::string arch;
    std::string version;
};

Expected<SignedRelease, std::string> read_signed_release(std::string_view trusted_comment);

}  // namespace dw
