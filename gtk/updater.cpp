#include "gtk/updater.hpp"

#include <utility>

namespace dw::gtk {

Updater::Updater(std::string endpoint, std::string public_key)
    : endpoint_(std::move(endpoint)), public_key_(std::move(public_key)) {}

CommandResult Updater::check() { return std::string("null"); }

}  // namespace dw::gtk
