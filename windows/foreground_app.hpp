// The application in front: its identity and the name shown for it.
#pragma once

#include <string>

namespace dw {

struct ForegroundApp {
    // The executable's file name lower-cased in ASCII, ending in ".exe".
    std::string app_id;
    // The FileDescription of its version resource, else the file name without ".exe".
    std::string display_name;

    bool operator==(const ForegroundApp&) const = default;
};

}  // namespace dw
