#include "desktop/shell/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
    ASSERT_EQ(pipe(to_parent), 0);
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
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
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

}  // namespace
}  // namespace dw
