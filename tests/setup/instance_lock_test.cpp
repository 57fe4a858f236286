#include "desktop/setup/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
    const int code = run_single_instance(data, [&] {
        ++runs;
        testing::internal::CaptureStderr();
        inner_exit = run_single_instance(data, [&] {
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

    EXPECT_EQ(run_single_instance(data, [] { return 0; }), 0);
    EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all, std::filesystem::perms(0700));
    EXPECT_FALSE(std::filesystem::exists(stale));

    // A folder it makes is private from the start, its parents too.
    const auto fresh = dir.path() / "new" / "example.duskwatch";
    EXPECT_EQ(run_single_instance(fresh, [] { return 0; }), 0);
    for (const auto& p : {fresh.parent_path(), fresh})
        EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all, std::filesystem::perms(0700))
            << p;
}

}  // namespace
}  // namespace dw
