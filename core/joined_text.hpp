// Constant texts joined at compile time: a text made of others (an address, a policy that
// names it) stays in step with them instead of spelling them out again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace dw {

template <const std::string_view&... Parts>
struct JoinedText {
    static constexpr auto chars = [] {
        std::array<char, (Parts.size() + ... + std::size_t{0})> out{};
        auto at = out.begin();
        ((at = std::copy(Parts.begin(), Parts.end(), at)), ...);
        return out;
    }();
    static constexpr std::string_view value{chars.data(), chars.size()};
};

// joined_text<a, b> is the text of a followed by that of b.
template <const std::string_view&... Parts>
inline constexpr std::string_view joined_text = JoinedText<Parts...>::value;

}  // namespace dw
