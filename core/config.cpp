#include "core/config.hpp"

#include <algorithm>

namespace dw {

bool is_watched_app(const Config& config, std::string_view app_id) {
    return std::find(config.watched_apps.begin(), config.watched_apps.end(), app_id) != config.watched_apps.end();
}

}  // namespace dw
