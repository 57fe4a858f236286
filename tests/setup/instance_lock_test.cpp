#include "desktop/setup/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "core/unique_fd.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

bool already_running(const Expected<InstanceLock, InstanceLockRefusal>& r) {
    return !r && std::holds_alternative<AlreadyRunning>(r.error());
}

TEST(InstanceLockTest, ASecondStartIsRefusedWhileTheFirstHoldsTheLock) {
    test::TempDir dir;
    auto first = lock_single_instance(dir.path());
    ASSERT_TRUE(first && first->held());
    EXPECT_TRUE(already_running(lock_single_instance(dir.path())));

    // Another data folder is another program.
    test::TempDir other;
    EXPECT_TRUE(lock_single_instance(other.path()));

    *first = InstanceLock();  // the first program ends
    EXPECT_TRUE(lock_single_instance(dir.path()));
}

TEST(InstanceLockTest, TheLockGoesWithTheProcessThatHeldIt) {
    test::TempDir dir;
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    const UniqueFd child_in(to_child[0]), parent_out(to_child[1]);
    ASSERT_EQ(pipe(to_parent), 0);
    const UniqueFd parent_in(to_parent[0]), child_out(to_parent[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first program: takes the lock, says so, and runs until told to end.
        auto held = lock_single_instance(dir.path());
        char c = held ? 'y' : 'n';
        (void)!write(to_parent[1], &c, 1);
        (void)!read(to_child[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(already_running(lock_single_instance(dir.path())));

    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(lock_single_instance(dir.path()));
}

TEST(InstanceLockTest, TheSecondProgramSaysSoAndExitsZeroWithoutRunning) {
    test::TempDir dir;
    const auto data = dir.path() / "example.duskwatch";
    int runs = 0;
    int inner_exit = -1;
    const int code = run_single_instance(data, [&](const DataFolderRefusal& refusal) {
        EXPECT_EQ(refusal, std::nullopt);
        ++runs;
        testing::internal::CaptureStderr();
        inner_exit = run_single_instance(data, [&](const DataFolderRefusal&) {
            ++runs;
            return 5;
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Duskwatch is already running\n");
        return 3;
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(inner_exit, 0);
    EXPECT_EQ(runs, 1);
    // Nothing in the folder but the lock file.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"duskwatch.lock"});
}

TEST(InstanceLockTest, TheStartMakesTheDataFolderPrivateAndClearsStaleTemporaryFiles) {
    test::TempDir dir;
    const auto data = dir.path() / "share" / "example.duskwatch";
    ASSERT_TRUE(std::filesystem::create_directories(data));
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const auto stale = data / ("settings.json.tmp." + std::to_string(ended) + ".0");
    { std::ofstream(stale) << "{"; }

    EXPECT_EQ(run_single_instance(data, [](const DataFolderRefusal& refusal) { return refusal ? 1 : 0; }), 0);
    EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all, std::filesystem::perms(0700));
    EXPECT_FALSE(std::filesystem::exists(stale));

    // A folder it makes is private from the start, its parents too.
    const auto fresh = dir.path() / "new" / "example.duskwatch";
    EXPECT_EQ(run_single_instance(fresh, [](const DataFolderRefusal& refusal) { return refusal ? 1 : 0; }), 0);
    for (const auto& p : {fresh.parent_path(), fresh})
        EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all, std::filesystem::perms(0700))
            << p;
}

// What the run is handed of `data`, and what it wrote to standard error meanwhile.
std::pair<DataFolderRefusal, std::string> start_on(const std::filesystem::path& data) {
    DataFolderRefusal handed;
    testing::internal::CaptureStderr();
    const int code = run_single_instance(data, [&](const DataFolderRefusal& refusal) {
        handed = refusal;
        return 7;
    });
    EXPECT_EQ(code, 7);
    return {handed, testing::internal::GetCapturedStderr()};
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A folder whose lock cannot be taken, or that another user could change, starts nothing
// that watches: the run learns why (and says nothing else), and nothing is narrowed.
TEST(DataFolderRefusal, WhatAnotherUserCouldChangeOrALockThatCannotBeTakenIsRefused) {
    test::TempDir outside;
    const auto elsewhere = outside.path() / "their.db";
    { std::ofstream(elsewhere) << ""; }
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string refusal;  // the reason's ending
    } cases[] = {
        {"lock file a folder", [](const auto& d) { std::filesystem::create_directory(d / "duskwatch.lock"); },
         "Failed to lock the data folder: Is a directory"},
        {"folder open to all", [](const auto& d) { std::filesystem::permissions(d, std::filesystem::perms(0777)); },
         " can be changed by other users (mode 0777)"},
        {"folder open to its group", [](const auto& d) { std::filesystem::permissions(d, std::filesystem::perms(0770)); },
         " can be changed by other users (mode 0770)"},
        {"config.json open to all",
         [](const auto& d) {
             std::ofstream(d / "config.json") << "{}";
             std::filesystem::permissions(d / "config.json", std::filesystem::perms(0666));
         },
         "config.json in the data folder can be changed by other users (mode 0666)"},
        {"credentials.json open to its group",
         [](const auto& d) {
             std::ofstream(d / "credentials.json") << "{}";
             std::filesystem::permissions(d / "credentials.json", std::filesystem::perms(0620));
         },
         "credentials.json in the data folder can be changed by other users (mode 0620)"},
        {"events.db a link out of the folder",
         [&](const auto& d) { std::filesystem::create_symlink(elsewhere, d / "events.db"); },
         "events.db in the data folder is a link that leads out of it"},
        {"its write-ahead file a link out of the folder",
         [&](const auto& d) { std::filesystem::create_symlink(elsewhere, d / "events.db-wal"); },
         "events.db-wal in the data folder is a link that leads out of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto data = dir.path() / "example.duskwatch";
        ASSERT_TRUE(std::filesystem::create_directories(data));
        std::filesystem::permissions(data, std::filesystem::perms(0700));
        c.make(data);
        const unsigned mode = mode_of(data);
        const auto [refusal, err] = start_on(data);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->ends_with(c.refusal)) << *refusal;
        EXPECT_EQ(err, *refusal + "\n");
        EXPECT_EQ(mode_of(data), mode);  // refused, never narrowed
    }

    // A link that stays in the folder, and a folder others may only read, are the user's.
    test::TempDir dir;
    const auto data = dir.path() / "example.duskwatch";
    ASSERT_TRUE(std::filesystem::create_directories(data));
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    { std::ofstream(data / "kept.db") << ""; }
    std::filesystem::create_symlink("kept.db", data / "events.db");
    const auto [refusal, err] = start_on(data);
    EXPECT_EQ(refusal, std::nullopt) << *refusal;
    EXPECT_EQ(err, "");
    EXPECT_EQ(mode_of(data), 0700u);
}

TEST(DataFolderRefusal, AFolderOrAFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    const uid_t other = 65534;
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string refusal;
    } cases[] = {
        {"the folder", [&](const auto& d) { ASSERT_EQ(::chown(d.c_str(), other, other), 0); },
         " belongs to another user"},
        {"the folder, open to all, as for a pairing into it",
         [&](const auto& d) {
             ASSERT_EQ(::chown(d.c_str(), other, other), 0);
             std::filesystem::permissions(d, std::filesystem::perms(0777));
         },
         " belongs to another user"},
        // As after a run with sudo: root may open it, another user could not.
        {"the lock file, mode 000",
         [&](const auto& d) {
             { std::ofstream(d / "duskwatch.lock") << ""; }
             ASSERT_EQ(::chown((d / "duskwatch.lock").c_str(), other, other), 0);
             std::filesystem::permissions(d / "duskwatch.lock", std::filesystem::perms::none);
         },
         "duskwatch.lock in the data folder belongs to another user"},
        {"credentials.json",
         [&](const auto& d) {
             std::ofstream(d / "credentials.json") << "{}";
             ASSERT_EQ(::chown((d / "credentials.json").c_str(), other, other), 0);
         },
         "credentials.json in the data folder belongs to another user"},
        {"events.db",
         [&](const auto& d) {
             std::ofstream(d / "events.db") << "";
             ASSERT_EQ(::chown((d / "events.db").c_str(), other, other), 0);
         },
         "events.db in the data folder belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto data = dir.path() / "example.duskwatch";
        ASSERT_TRUE(std::filesystem::create_directories(data));
        std::filesystem::permissions(data, std::filesystem::perms(0700));
        c.make(data);
        const auto [refusal, err] = start_on(data);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->ends_with(c.refusal)) << *refusal;
        EXPECT_EQ(err, *refusal + "\n");
    }
}

}  // namespace
}  // namespace dw
