#include "core/utf8_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/unicode.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

TEST(Utf8Path, NamesTheFileItSpellsAndReadsBackTheSameText) {
    test::TempDir dir;
    const char* names[] = {"events.db", "Zürich café.json", "東京 \xF0\x9F\x8C\x99.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = dir.path() / path_from_utf8(name);
        std::ofstream(path) << "x";
        bool listed = false;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (path_to_utf8(entry.path().filename()) == name) listed = true;
        }
        EXPECT_TRUE(listed);
        EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
        std::filesystem::remove(path);
    }
}

TEST(Utf8Path, TextThatIsNotUtf8StaysInvalidBothWays) {
    const std::string text = path_to_utf8(path_from_utf8("ev\xFF.db"));
    EXPECT_FALSE(is_valid_utf8(text));
    EXPECT_TRUE(text.starts_with("ev"));
    EXPECT_TRUE(text.ends_with(".db"));
}
