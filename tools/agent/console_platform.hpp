// What the headless agent takes from the operating system as a console program: its
// arguments as UTF-8, its default data folder and the request to stop (SIGINT or SIGTERM
// on POSIX; the console's control events on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dw::agent {

// The arguments after the program name. On Windows they come from the wide command line.
std::vector<std::string> program_arguments(int argc, char** argv);

// $DUSKWATCH_DATA_DIR when set; else the platform's folder for the program's data.
std::filesystem::path default_data_dir();
// How the usage text names that default.
std::string default_data_dir_text();

// Must be called before any thread starts (it also makes standard error unbuffered on
// Windows); wait_for_stop then returns once a stop has been asked for.
void arm_stop_request();
void wait_for_stop();

}  // namespace dw::agent
