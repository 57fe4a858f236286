// Whole-file reads and atomic whole-file writes for the JSON state files, and the
// owner-only permissions of the folders and files the program keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

struct FileError {
    bool not_found = false;
    std::string message;  // the operating system's text
};

Expected<std::string, FileError> read_file(const std::filesystem::path& path);

// Every file the program creates is readable and writable by its owner only, and every
// folder it creates is entered by its owner only.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;

struct WriteOptions {
    bool durable = false;              // fsync the file and its folder before returning
    unsigned mode = kPrivateFileMode;  // permissions of a newly created file
};

// Writes `content` to a temporary file in the same folder and renames it over `path`,
// so that a crash leaves the old file or the new one, never part of one. The folder is
// not created. Returns the operating system's error text on failure.
Expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                              WriteOptions options = {});

// The temporary files write_file_atomic writes beside their target are named
// "{file name}.tmp.{process id}.{counter}"; a process killed during a write leaves one.
bool is_temporary_file_name(std::string_view file_name);
// The process id in a temporary file's name; none when the name is not one.
std::optional<std::uint64_t> temporary_file_owner(std::string_view file_name);
// A fresh name of that form for `target` (no file is made).
std::filesystem::path temporary_file_path(const std::filesystem::path& target);
// Removes from `dir` itself (not below it) the temporary files of processes that no
// longer run, and those whose process id now belongs to a process that started after the
// file was last written (ids repeat after a reboot); those of this process and of their
// running writers stay. With a prefix, only the files whose name starts with it. Returns
// how many went.
std::size_t remove_stale_temporary_files(const std::filesystem::path& dir, std::string_view name_prefix = {});

// Moves a file that cannot be read out of the way under the first free
// "{name}.unreadable-{n}" beside it, as it is, so that a new file never replaces it
// unseen. Returns the name it now has, or the reason it could not move.
Expected<std::filesystem::path, std::string> keep_unreadable_aside(const std::filesystem::path& path);

// Removes a file; a file that is not there counts as removed.
Expected<void, std::string> remove_file(const std::filesystem::path& path);

// Creates `dir` and its missing parents with kPrivateDirMode; folders that exist are
// left as they are. Returns the operating system's error text on failure.
Expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// A folder of the current user that others may enter, read or write is narrowed to its
// owner (group and other permissions removed); a folder of another owner is left alone.
Expected<void, std::string> narrow_own_dir(const std::filesystem::path& dir);

// Creates `path` empty with kPrivateFileMode when it does not exist, for files that a
// library opens and would otherwise create with its own permissions. On POSIX a file that
// exists is left unopened: closing a descriptor of a database drops the locks that this
// process's connections hold on it.
Expected<void, std::string> create_private_file(const std::filesystem::path& path);

}  // namespace dw
