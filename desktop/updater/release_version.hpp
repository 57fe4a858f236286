// Which of two release versions is newer, by semantic-version precedence: major, minor
// and patch as numbers; a pre-release below its release, its dot-separated identifiers
// compared in turn (numbers as numbers and below words, words by their ASCII order, more
// identifiers above fewer); build metadata ignored.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/product.hpp"

namespace dw {

// A version text of the form MAJOR.MINOR.PATCH[-PRE][+BUILD] with well-formed
// identifiers (letters, digits and hyphens, none empty).
Expected<SemanticVersion, std::string> read_release_version(std::string_view text);

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace dw
