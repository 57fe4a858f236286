#include <fmt/format.h>

#include "desktop/shell/commands.hpp"

namespace dw {

CommandResult not_yet_available(std::string_view command) {
    return unexpected(fmt::format("{} is not yet available in this version", command));
}

}  // namespace dw
