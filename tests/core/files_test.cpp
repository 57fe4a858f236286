#include "core/files.hpp"
#include "core/utf8_path.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

#ifndef _WIN32
namespace {

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Restores the process's mask, so that a lenient one shows what the code itself asks for.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

}  // namespace

TEST(PrivateFiles, EverythingCreatedIsTheOwnersOnly) {
    Umask lenient(0);
    dw::test::TempDir dir;
    const auto state = dir.path() / "state.json";
    ASSERT_TRUE(write_file_atomic(state, "{}"));
    EXPECT_EQ(mode_of(state), 0600u);

    // A file written wider before is replaced by a private one.
    ASSERT_EQ(::chmod(state.c_str(), 0644), 0);
    ASSERT_TRUE(write_file_atomic(state, "{\"v\":2}"));
    EXPECT_EQ(mode_of(state), 0600u);

    const auto deep = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(create_private_dirs(deep));
    for (const auto& p : {dir.path() / "a", dir.path() / "a" / "b", deep}) EXPECT_EQ(mode_of(p), 0700u) << p;
    ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
    ASSERT_TRUE(create_private_dirs(deep));  // a folder that is there is left as it is
    EXPECT_EQ(mode_of(deep), 0755u);

    const auto db = dir.path() / "events.db";
    ASSERT_TRUE(create_private_file(db));
    EXPECT_EQ(mode_of(db), 0600u);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(is_temporary_file_name(e.path().filename().string())) << e.path();
    ASSERT_TRUE(write_file_atomic(dir.path() / "keep", "content"));
    ASSERT_TRUE(create_private_file(dir.path() / "keep"));  // never truncates
    EXPECT_EQ(*read_file(dir.path() / "keep"), "content");
}

TEST(PrivateFiles, OwnFoldersThatAreWiderAreNarrowed) {
    dw::test::TempDir dir;
    const auto folder = dir.path() / "data";
    ASSERT_TRUE(create_private_dirs(folder));
    for (unsigned wide : {0755u, 0777u, 0710u, 0701u, 0700u, 02770u}) {
        ASSERT_EQ(::chmod(folder.c_str(), wide), 0);
        ASSERT_TRUE(narrow_own_dir(folder)) << std::oct << wide;
        EXPECT_EQ(mode_of(folder), wide & 07700) << std::oct << wide;
    }
    EXPECT_FALSE(narrow_own_dir(dir.path() / "absent"));

    // Another owner's folder is left alone.
    const auto theirs = dir.path() / "theirs";
    ASSERT_TRUE(create_private_dirs(theirs));
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(narrow_own_dir(theirs));
        EXPECT_EQ(mode_of(theirs), 0755u);
    } else {
        const unsigned root_mode = mode_of("/");
        ASSERT_TRUE(narrow_own_dir("/"));
        EXPECT_EQ(mode_of("/"), root_mode);
    }
}

#else

TEST(PrivateFiles, FoldersAndFilesAreMadeWithTheirFoldersRules) {
    dw::test::TempDir dir;
    const auto deep = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(create_private_dirs(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    ASSERT_TRUE(create_private_dirs(deep));  // a folder that is there is left as it is
    EXPECT_TRUE(narrow_own_dir(deep));       // nothing to narrow on Windows
    EXPECT_FALSE(narrow_own_dir(dir.path() / "absent"));
    const auto plain = dir.path() / "plain";
    ASSERT_TRUE(write_file_atomic(plain, "x"));
    EXPECT_FALSE(create_private_dirs(plain / "below"));  // a file where a folder should be

    const auto db = dir.path() / "events.db";
    ASSERT_TRUE(create_private_file(db));
    EXPECT_TRUE(std::filesystem::exists(db));
    ASSERT_TRUE(write_file_atomic(dir.path() / "keep", "content"));
    ASSERT_TRUE(create_private_file(dir.path() / "keep"));  // never truncates
    EXPECT_EQ(*read_file(dir.path() / "keep"), "content");
}

#endif  // _WIN32

namespace {

// The id of a process that has ended.
std::uint64_t ended_pid() {
#ifdef _WIN32
    std::wstring command = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
#else
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint64_t>(child);
#endif
}

}  // namespace

TEST(TemporaryFiles, OnlyThoseOfEndedProcessesAreStale) {
    dw::test::TempDir dir;
    const std::string dead = std::to_string(ended_pid());
#ifdef _WIN32
    const std::string self = std::to_string(GetCurrentProcessId());
    const std::string parent = self;
#else
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());  // runs, but is not this process
#endif
    const struct {
        std::string name;
        bool stale;
    } files[] = {
        {"config.json.tmp." + dead + ".0", true},
        {"credentials.json.tmp." + dead + ".17", true},
        {"config.json.tmp." + self + ".3", false},
        {"config.json.tmp." + parent + ".3", false},
        {"config.json", false},
        {"notes.tmp.txt", false},
        {"config.json.tmp." + dead, false},
        {"config.json.tmp." + dead + ".x", false},
        {".tmp." + dead + ".1", false},
        {"config.json.tmp.-" + dead + ".1", false},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(write_file_atomic(dir.path() / f.name, "x"));
        EXPECT_EQ(is_temporary_file_name(f.name), f.stale || f.name.find(".tmp." + self) != std::string::npos ||
                                                     f.name.find(".tmp." + parent) != std::string::npos)
            << f.name;
    }
    std::filesystem::create_directory(dir.path() / ("folder.tmp." + dead + ".1"));

    EXPECT_EQ(remove_stale_temporary_files(dir.path()), 2u);
    for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir.path() / f.name), !f.stale) << f.name;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ("folder.tmp." + dead + ".1")));
    EXPECT_EQ(remove_stale_temporary_files(dir.path() / "absent"), 0u);
}

TEST(TemporaryFiles, APrefixLimitsWhichStaleFilesGo) {
    dw::test::TempDir dir;
    const std::string dead = std::to_string(ended_pid());
    const std::string mine = ".duskwatch.update.tmp." + dead + ".0";
    const std::string other = "config.json.tmp." + dead + ".0";
    for (const auto& name : {mine, other}) ASSERT_TRUE(write_file_atomic(dir.path() / name, "x"));

    EXPECT_EQ(remove_stale_temporary_files(dir.path(), ".duskwatch.update.tmp."), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / mine));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / other));
}

#ifndef _WIN32
TEST(TemporaryFiles, AFileOlderThanTheProcessNowHoldingItsIdIsStale) {
    // After a reboot a killed download's id may belong to a process that runs now: one
    // that started after the file was last written cannot be its writer.
    dw::test::TempDir dir;
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t later = ::fork();
    if (later == 0) {
        ::close(hold[1]);
        char c;
        (void)!::read(hold[0], &c, 1);  // runs until the test lets go
        ::_exit(0);
    }
    ::close(hold[0]);
    const std::string id = std::to_string(later);
    const auto old_download = dir.path() / (".duskwatch.update.tmp." + id + ".0");
    const auto fresh_download = dir.path() / (".duskwatch.update.tmp." + id + ".1");
    for (const auto& path : {old_download, fresh_download}) ASSERT_TRUE(write_file_atomic(path, "x"));
    // Written an hour before the process started; the other one after it did.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old_download.c_str(), times, 0), 0);

    EXPECT_EQ(remove_stale_temporary_files(dir.path(), ".duskwatch.update.tmp."), 1u);
    EXPECT_FALSE(std::filesystem::exists(old_download));
    EXPECT_TRUE(std::filesystem::exists(fresh_download));

    ::close(hold[1]);
    ::waitpid(later, nullptr, 0);
}
#endif

TEST(TemporaryFiles, FreshNamesAreTemporaryNamesOfThisProcessAndNeverRepeat) {
    const auto a = temporary_file_path("/data/config.json");
    const auto b = temporary_file_path("/data/config.json");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), "/data");
#ifdef _WIN32
    const std::string self = std::to_string(GetCurrentProcessId());
#else
    const std::string self = std::to_string(::getpid());
#endif
    const std::string name = path_to_utf8(a.filename());
    EXPECT_TRUE(name.starts_with("config.json.tmp." + self + ".")) << name;
    EXPECT_TRUE(is_temporary_file_name(name));
}
