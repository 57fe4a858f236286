#include "desktop/shell/application.hpp"

#include <utility>

namespace dw {

Application::Application(std::shared_ptr<Shell> shell, ApplicationOptions options)
    : shell_(std::move(shell)), options_(std::move(options)), runtime_(options_.runtime) {}

void Application::manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(state);
}

std::shared_ptr<AppState> Application::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

DriverSetup Application::driver_setup(std::shared_ptr<AppState> state) const {
    return DriverSetup{shell_, std::move(state), options_.driver_body};
}

Expected<std::shared_ptr<AppState>, std::string> managed_state(const Application& app) {
    auto state = app.state();
    if (!state) return unexpected(std::string("state not managed: the application has not finished its setup"));
    return state;
}

}  // namespace dw
