// Device calls: POST /v1/devices/{id}/events, POST /v1/devices/{id}/usage, PATCH /v1/devices/me.
// Handlers are added by the group that serves these endpoints.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_upload_routes(RouteContext&) {}

}  // namespace dw::testpeer
