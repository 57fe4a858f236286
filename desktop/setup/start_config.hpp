// config.json as the driver start prepares it before the driver owns it: read (or the
// defaults), the watched applications taken from the embedded catalog and, in a release
// build, development server addresses dropped.
#pragma once

#include <filesystem>
#include <string>

#include "core/config.hpp"
#include "core/expected.hpp"

namespace dw {

#ifdef DW_RELEASE_BUILD
inline constexpr bool kReleaseBuild = true;
#else
inline constexpr bool kReleaseBuild = false;
#endif

// config.json of `dir`: the defaults when it is missing (nothing written), else the parsed
// file. Errors: the read error's text or the reader's "message at line L column C".
Expected<Config, std::string> load_start_config(const std::filesystem::path& dir);

// The watched applications become those of the embedded catalog's Windows view; config.json
// is saved only when the list changed (a failed save is ignored).
void adopt_catalog_watched_apps(Config& config, const std::filesystem::path& dir);

// A server_url on this machine goes back to DEFAULT_SERVER_URL and config.json is saved
// (a failed save is ignored). Release builds only.
void reset_local_server_url(Config& config, const std::filesystem::path& dir);

// credentials.json whose device or session part points at this machine is deleted, with
// a line on standard error. Release builds only.
void clear_local_credentials(const std::filesystem::path& dir);

}  // namespace dw
