// The data folder as every start of the program finds it: there, private to the user,
// and without the temporary files of writes that a killed process left behind.
#pragma once

#include <filesystem>
#include <string>

#include "core/expected.hpp"

namespace dw {

// Creates the folder (and missing parents) owner-only, narrows it to its owner when it is
// ours and wider, and removes stale temporary files from it. Fails with
// "cannot create the data folder: {}" or "cannot make the data folder private: {}"; the
// clean-up itself never fails.
Expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir);

}  // namespace dw
