// Who the program is: its name, identifier and version, and the version type with its
// parsing. The device report, the pairing, the About pane, the update check and the data
// folder's name all read them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dw {

inline constexpr std::string_view kProductName = "Duskwatch";
inline constexpr std::string_view kAppVersion = "0.1.7";
// Reverse domain of the product site; the per-user data folder is named after it.
inline constexpr std::string_view kAppIdentifier = "example.duskwatch";

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build_metadata;
    bool operator==(const SemanticVersion&) const = default;
};

// "0.1.7" -> {0, 1, 7}; also "1.2.3-rc.1+build.5".
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace dw
