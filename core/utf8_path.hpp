// Paths to and from UTF-8 text. A narrow string is not a path on Windows (the standard
// library would read it in the ANSI code page), so every path that comes from or goes to
// text passes through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dw {

// On Windows an ill-formed byte becomes a lone surrogate, so it stays recognisably
// invalid; elsewhere the bytes are the path.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8. A path that is not valid Unicode (stray bytes on POSIX, a lone
// surrogate on Windows) gives text that is not valid UTF-8 either, so that a check of
// the text still refuses it.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace dw
