// gzip for a large reply on its way to its page: JSON text shrinks to a tenth or less, and
// the web view carries a resource to its page in small pieces, each at a cost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dw::gtk {

// `text` in the gzip format, at the fastest level; nothing if the compressor fails. Any thread.
std::optional<std::string> gzip_body(std::string_view text);

}  // namespace dw::gtk
