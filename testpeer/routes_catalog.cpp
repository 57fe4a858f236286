// Watched-apps catalog: GET /v1/watched-apps/catalog.
// Handlers are added by the group that serves these endpoints.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_catalog_routes(RouteContext&) {}

}  // namespace dw::testpeer
