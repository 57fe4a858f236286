#include "desktop/shell/application.hpp"

#include <utility>

namespace dw {

Application::Application(std::shared_ptr<Shell> shell, ApplicationOptions options)
    : shell_(std::move(shell)), options_(std::move(options)), runtime_(options_.runtime) {}

}  // namespace dw
