// Defaults with every application of the embedded catalog watched, as the shell's set-up
// leaves them.
#pragma once

#include "core/catalog.hpp"
#include "core/config.hpp"

namespace dw::test {

inline Config watching_config() {
    Config config;
    for (const auto& app : load_embedded_catalog().apps) config.watched_apps.push_back(app.bundle_id);
    return config;
}

}  // namespace dw::test
