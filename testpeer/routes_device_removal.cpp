// Device removal at sign-out: DELETE /v1/me/devices/{id}. The device's token is refused
// (401) from then on.
#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_device_removal_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    ctx.api.add("DELETE", "/v1/me/devices/([^/]+)", [&store](const RouteRequest& req, httplib::Response& res) {
        auto account = require_session(req, res, store);
        if (!account) return;
        auto device = store.device(req.params.at(0));
        if (!store_ok(device, res)) return;
        // Another account's device is not told apart from a missing one.
        if (!*device || (**device).account_id != *account || (**device).revoked)
            return reply_error(res, 404, "no such device");
        if (!store_ok(store.revoke_device((**device).id), res)) return;
        res.status = 204;
    });
}

}  // namespace dw::testpeer
