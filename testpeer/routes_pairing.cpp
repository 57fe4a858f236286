// Pairing: POST /v1/pair/start and GET /v1/pair/poll over the store's pairings.
// Handlers are added by the group that serves these endpoints.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_pairing_routes(RouteContext&) {}

}  // namespace dw::testpeer
