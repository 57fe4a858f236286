// Installing: the program file is replaced whole, keeps its permissions, and stays as it
// was when the install cannot be done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "tests/updater/support/update_fixture.hpp"

using namespace dw;
using dw::test::UpdateTest;

class PackageInstallTest : public UpdateTest {
protected:
    DownloadedPackage downloaded(Updater& updater) {
        auto found = updater.check();
        if (!found || !*found) throw std::runtime_error("no update offered");
        auto package = updater.download(**found, nullptr);
        if (!package) throw std::runtime_error(package.error());
        return std::move(*package);
    }

    static ino_t inode_of(const std::filesystem::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    }
};

TEST_F(PackageInstallTest, TheProgramFileIsReplacedWholeAndKeepsItsPermissions) {
    for (unsigned mode : {0755u, 0700u, 0750u}) {
        SCOPED_TRACE(mode);
        test::write_whole(executable(), test::kOldProgram);
        ::chmod(executable().c_str(), mode);
        offer_new();
        Updater updater(settings());
        auto package = downloaded(updater);

        // The running program holds its file open; it keeps reading the old one.
        const UniqueFd running(::open(executable().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(running.get(), 0);
        const ino_t old_inode = inode_of(executable());
        const ino_t package_inode = inode_of(package.file());

        auto installed = updater.install(package);
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(test::read_whole(executable()), test::kNewProgram);
        EXPECT_EQ(mode_of(executable()), mode);
        EXPECT_EQ(inode_of(executable()), package_inode) << "renamed into place, not copied over the old file";
        EXPECT_NE(inode_of(executable()), old_inode);
        EXPECT_TRUE(leftovers().empty());
        char first = 0;
        ASSERT_EQ(::pread(running.get(), &first, 1, 0), 1);
        EXPECT_EQ(first, '#');

        auto again = updater.install(package);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "Update package was already installed");
    }
}

TEST_F(PackageInstallTest, AnInstallThatFailsLeavesTheOldFileAndThePackageForAnotherTry) {
    offer_new();
    Updater updater(settings());
    auto package = downloaded(updater);
    // Something that cannot be renamed over stands at the program's path.
    std::filesystem::remove(executable());
    std::filesystem::create_directories(executable() / "inside");

    auto failed = updater.install(package);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Cannot replace the program file (rename): ")) << failed.error();
    EXPECT_TRUE(std::filesystem::is_directory(executable() / "inside"));
    EXPECT_TRUE(std::filesystem::exists(package.file()));

    std::filesystem::remove_all(executable());
    test::write_whole(executable(), test::kOldProgram);
    auto retried = updater.install(package);
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(test::read_whole(executable()), test::kNewProgram);
}
