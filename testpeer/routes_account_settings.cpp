// Account settings: GET and PUT /v1/me/account-settings.
// Handlers are added by the group that serves these endpoints.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_account_settings_routes(RouteContext&) {}

}  // namespace dw::testpeer
