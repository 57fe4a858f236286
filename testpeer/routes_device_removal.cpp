// Device removal at sign-out: DELETE /v1/me/devices/{id}.
// Handlers are added by the group that serves these endpoints.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_device_removal_routes(RouteContext&) {}

}  // namespace dw::testpeer
