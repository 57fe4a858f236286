#include "desktop/updater/signed_release.hpp"

#include <array>
#include <optional>

namespace dw {

Expected<SignedRelease, std::string> read_signed_release(std::string_view comment) {
    static constexpr std::array<std::string_view, 3> kKeys{"target", "arch", "version"};
    std::array<std::optional<std::string>, 3> values;
    constexpr std::string_view kSeparators = " \t";
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(kSeparators);
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const auto end = comment.find_first_of(kSeparators);
        const std::string_view field = comment.substr(0, end);
        comment.remove_prefix(field.size());
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = field.substr(0, colon);
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (key != kKeys[i]) continue;
            if (values[i])
                return unexpected("Update signature's trusted comment names `" + std::string(key) + "` twice");
            values[i] = std::string(field.substr(colon + 1));
        }
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (!values[i] || values[i]->empty())
            return unexpected("Update signature's trusted comment does not name the `" + std::string(kKeys[i]) + "`");
    return SignedRelease{std::move(*values[0]), std::move(*values[1]), std::move(*values[2])};
}

}  // namespace dw
