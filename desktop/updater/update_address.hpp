// Where the updater may go: the build it asks for, the check's address built from the
// endpoint template, and the scheme rule for it and for the package's address.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

// What the updater puts in place of the endpoint's placeholders: this build's platform
// ("linux" here, "windows" on a Windows build), its processor and the running version.
struct UpdateTarget {
    std::string target;
    std::string arch;
    std::string current_version;
};

UpdateTarget current_update_target();

// Fills {{target}}, {{arch}} and {{current_version}} (every occurrence of each).
std::string fill_update_endpoint(std::string_view endpoint, const UpdateTarget& target);

// https, or plain http to this machine only (a local server); printable ASCII with a host.
bool is_allowed_update_url(std::string_view url);

// The template with its placeholders filled, its scheme and host (and port) replaced by
// those of the API base URL, so that the check goes to the server the program talks to.
// Fails when the result is not an allowed update address.
Expected<std::string, std::string> update_check_url(std::string_view endpoint_template, std::string_view api_base_url,
                                                    const UpdateTarget& target);

}  // namespace dw
