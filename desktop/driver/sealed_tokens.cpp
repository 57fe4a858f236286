#include "desktop/driver/sealed_tokens.hpp"

#include <fmt/format.h>

#include "core/diagnostic_text.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw {

bool tokens_usable(DriverState& s, const std::optional<std::string>& unseal_error) {
    if (!unseal_error) {
        s.reported_unseal_error.clear();
        return true;
    }
    if (*unseal_error != s.reported_unseal_error) {
        s.reported_unseal_error = *unseal_error;
        fmt::print(stderr, "credentials: {}; nothing is sent to the server until then\n", one_line(*unseal_error));
    }
    return false;
}

}  // namespace dw
