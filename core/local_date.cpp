#include "core/local_date.hpp"

#include <fmt/format.h>

namespace dw {

std::string format_local_date(LocalDate d) {
    return fmt::format("{:04}-{:02}-{:02}", int(d.year()), unsigned(d.month()), unsigned(d.day()));
}

Expected<LocalDate, std::string> parse_local_date(std::string_view s) {
    auto bad = [&] { return unexpected(fmt::format("input is not a date: \"{}\"", s)); };
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return bad();
    int parts[3] = {0, 0, 0};
    int index = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 4 || i == 7) {
            ++index;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return bad();
        parts[index] = parts[index] * 10 + (s[i] - '0');
    }
    LocalDate d{date::year{parts[0]}, date::month{unsigned(parts[1])}, date::day{unsigned(parts[2])}};
    if (!d.ok()) return bad();
    return d;
}

}  // namespace dw
