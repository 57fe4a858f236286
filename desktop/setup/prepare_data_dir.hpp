// The data folder as every start of the program finds it: there, private to the user,
// and without the temporary files of writes that a killed process left behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/product.hpp"

namespace dw {

// Creates the folder (and missing parents) owner-only, narrows it to its owner when it is
// ours and wider, and removes stale temporary files from it. Fails with
// "cannot create the data folder: {}" or "cannot make the data folder private: {}"; the
// clean-up itself never fails.
Expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir);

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
