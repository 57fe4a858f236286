// Profile: GET /v1/me and PATCH /v1/me/settings over the store's profile facts.
// Handlers are added by the group that serves these endpoints.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_profile_routes(RouteContext&) {}

}  // namespace dw::testpeer
