// The application data folder as the shell's commands and setup report its absence.
#pragma once

#include <filesystem>
#include <string>

#include "core/expected.hpp"
#include "desktop/app/app_handle.hpp"

namespace dw {

// The path resolver's folder, or "Failed to get app data dir: {}".
Expected<std::filesystem::path, std::string> app_data_dir(const AppHandle& shell);

}  // namespace dw
