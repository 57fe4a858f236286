#include "desktop/updater/release_version.hpp"

#include <algorithm>
#include <vector>

namespace dw {

namespace {

std::vector<std::string_view> identifiers_of(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto dot = text.find('.');
        out.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

bool is_identifier(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

bool is_number(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool na = is_number(a);
    const bool nb = is_number(b);
    if (na && nb) {
        // Without leading zeros the longer number is the larger one.
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Expected<SemanticVersion, std::string> read_release_version(std::string_view text) {
    auto bad = [&] { return unexpected("Invalid version \"" + std::string(text) + "\""); };
    auto version = parse_semantic_version(text);
    if (!version) return bad();
    for (const std::string* part : {&version->pre_release, &version->build_metadata}) {
        if (part->empty()) continue;
        const auto ids = identifiers_of(*part);
        if (!std::all_of(ids.begin(), ids.end(), is_identifier)) return bad();
    }
    return *version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return std::strong_ordering::equal;
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const auto ia = identifiers_of(a.pre_release);
    const auto ib = identifiers_of(b.pre_release);
    for (std::size_t i = 0; i < std::min(ia.size(), ib.size()); ++i)
        if (auto c = compare_identifiers(ia[i], ib[i]); c != 0) return c;
    return ia.size() <=> ib.size();
}

}  // namespace dw
