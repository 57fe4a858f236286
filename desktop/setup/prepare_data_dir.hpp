// The data folder as every start of the program finds it: there, private to the user,
// and without the temporary files of writes that a killed process left behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/product.hpp"

namespace dw {

// Creates the folder (and missing parents) owner-only, refuses it when another user could
// change what is in it, narrows it to its owner when others may only read or enter it,
// and removes stale temporary files from it. Fails, with the reason as one line, when it
// cannot be created ("cannot create the data folder: {}") or refuse_foreign_data_dir
// refuses it; a folder that cannot be narrowed is written to standard error ("cannot make
// the data folder private: {}") and used all the same. The clean-up itself never fails.
Expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir);

// Why the program may not keep its state in `dir`: the folder, or one of the files the
// program keeps there (its state files, events.db with its journals, the lock file),
// belongs to another user or can be written by its group or by others, or events.db
// (or a journal of it) is a link that leads out of the folder. Another user could then
// replace the credentials or the settings under the program; it is refused with the
// reason, never narrowed. Nothing on Windows, whose folders take their parent's rules.
Expected<void, std::string> refuse_foreign_data_dir(const std::filesystem::path& dir);

// The folder's name in the user's data folder: the program's identifier, the same for the
// desktop program and the headless agent, so that one user has one state.
inline constexpr std::string_view DATA_FOLDER_NAME = kAppIdentifier;

#ifndef _WIN32
// $XDG_DATA_HOME/<name>, else ~/.local/share/<name>, after the XDG base-directory rules: a
// variable counts only when it holds an absolute path; without such a HOME, the home
// folder of the user database.
std::filesystem::path xdg_data_dir(std::string_view name = DATA_FOLDER_NAME);
#endif

}  // namespace dw
