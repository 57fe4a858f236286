#include "core/product.hpp"

#include <charconv>

namespace dw {
namespace {

bool parse_version_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build_metadata = text.substr(plus + 1);
        if (v.build_metadata.empty()) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = text.substr(dash + 1);
        if (v.pre_release.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto dot1 = text.find('.');
    auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    if (!parse_version_number(text.substr(0, dot1), v.major) ||
        !parse_version_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
        !parse_version_number(text.substr(dot2 + 1), v.patch))
        return std::nullopt;
    return v;
}

}  // namespace dw
