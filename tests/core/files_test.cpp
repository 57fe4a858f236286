#include "core/files.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "tests/support/system_text.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
    dw::test::TempDir dir;
    auto path = dir.path() / "state.json";
    ASSERT_TRUE(write_file_atomic(path, "old"));
    ASSERT_TRUE(write_file_atomic(path, "new content", {.durable = true, .mode = 0600}));
    EXPECT_EQ(*read_file(path), "new content");
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicFile, NewFileGetsTheRequestedMode) {
    dw::test::TempDir dir;
    auto path = dir.path() / "secret.json";
    ASSERT_TRUE(write_file_atomic(path, "{}", {.durable = true, .mode = 0600}));
#ifdef _WIN32
    // No permission bits: the file takes its folder's access rules and stays writable.
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
#else
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST(AtomicFile, MissingFolderIsAnErrorAndMissingFileIsNotFound) {
    dw::test::TempDir dir;
    auto w = write_file_atomic(dir.path() / "nope" / "x.json", "{}");
    ASSERT_FALSE(w);
#ifdef _WIN32
    EXPECT_EQ(w.error(), dw::test::system_error_text(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(w.error(), "No such file or directory");
#endif
    auto r = read_file(dir.path() / "absent.json");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().not_found);
    EXPECT_TRUE(remove_file(dir.path() / "absent.json"));
}
