// Where the updater may go: the check's address built from the endpoint template, and
// the scheme rule for it and for the package's address.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "ui/native/app_context.hpp"

namespace dw {

// https, or plain http to this machine only (a local server); printable ASCII with a host.
bool is_allowed_update_url(std::string_view url);

// The template with its placeholders filled, its scheme and host (and port) replaced by
// those of the API base URL, so that the check goes to the server the program talks to.
// Fails when the result is not an allowed update address.
Expected<std::string, std::string> update_check_url(std::string_view endpoint_template, std::string_view api_base_url,
                                                    const ui::UpdateTarget& target);

}  // namespace dw
