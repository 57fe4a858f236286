// Outside text in diagnostic lines: one line, no terminal controls, bounded.
#include "core/diagnostic_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dw {
namespace {

TEST(DiagnosticText, EscapesControlsAndKeepsPrintableText) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text: \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "plain text: \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"two\nlines\r\n\ttabbed", "two\\nlines\\r\\n\\ttabbed"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7f"},
        {"csi\xC2\x9B" "2J", "csi\\u009b2J"},
        {"sep\xE2\x80\xA8" "arated", "sep\\u2028arated"},
        {"bad \xFF\xE2\x82 bytes", "bad \\xff\\xe2\\x82 bytes"},
        {"C:\\Program Files\\x", "C:\\Program Files\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(one_line(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(DiagnosticText, CutsLongTextAtWholeCharactersWithAMark) {
    EXPECT_EQ(one_line(std::string(300, 'x')), std::string(300, 'x'));
    EXPECT_EQ(one_line(std::string(301, 'x')), std::string(300, 'x') + " [cut, 301 bytes]");

    // A 15 MiB body of lines and escapes still gives one short line.
    std::string body;
    while (body.size() < 15 * 1024 * 1024) body += "error\n\x1b[2J";
    const std::string line = one_line(body);
    EXPECT_LE(line.size(), 300u + 32u);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_NE(line.find(" [cut, " + std::to_string(body.size()) + " bytes]"), std::string::npos);

    // Neither a character nor an escape is split by the cut.
    const std::string e_acute_run = [] {
        std::string s = "a";
        for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
        return s;
    }();
    EXPECT_EQ(one_line(e_acute_run, 10), "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 [cut, 401 bytes]");
    EXPECT_EQ(one_line("ab\n\n\n", 5), "ab\\n [cut, 5 bytes]");
}

}  // namespace
}  // namespace dw
