// Whole-file reads and atomic whole-file writes for the JSON state files.
#pragma once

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

struct WriteOptions {
    bool durable = false;          // fsync the file and its folder before returning
    unsigned mode = 0644;          // permissions of a newly created file
};

// Writes `content` to a temporary file in the same folder and renames it over `path`,
// so that a crash leaves the old file or the new one, never part of one. The folder is
// not created. Returns the operating system's error text on failure.
Expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                              WriteOptions options = {});

// Removes a file; a file that is not there counts as removed.
Expected<void, std::string> remove_file(const std::filesystem::path& path);

}  // namespace dw
