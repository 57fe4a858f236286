// Updates: the manifest and the package of the offer on the shelf, and the control
// operations that put one there (PUT /update) or take it away (DELETE /update).
//
// PUT /update takes {"version", "notes", "pub_date", "signature", "url", "package_file"}:
// `package_file` names a file the peer reads once, for a local run that offers a build
// of its own; `url` and `package_file` may be left out.
#include "core/files.hpp"
#include "testpeer/routes.hpp"
#include "testpeer/update_offer.hpp"

namespace dw::testpeer {

void UpdateShelf::set(UpdateOffer offer) {
    std::lock_guard lock(mutex_);
    offer_ = std::move(offer);
}

void UpdateShelf::clear() {
    std::lock_guard lock(mutex_);
    offer_.reset();
}

std::optional<UpdateOffer> UpdateShelf::get() const {
    std::lock_guard lock(mutex_);
    return offer_;
}

namespace {

std::optional<std::string> optional_member(const nlohmann::json& body, const char* key) {
    if (!body.contains(key) || body.at(key).is_null()) return std::nullopt;
    return body.at(key).get<std::string>();
}

}  // namespace

void register_update_routes(RouteContext& ctx) {
    UpdateShelf& shelf = ctx.updates;

    ctx.api.add("GET", "/v1/updates/([^/]+)/([^/]+)/([^/]+)", [&shelf](const RouteRequest& req, httplib::Response& res) {
        auto offer = shelf.get();
        if (!offer) {
            res.status = 204;
            return;
        }
        const std::string own_package = "http://127.0.0.1:" + std::to_string(req.http.local_port) +
                                        std::string(kUpdatePackagePath);
        json::Ordered manifest;
        manifest["version"] = offer->version;
        manifest["notes"] = optional_text(offer->notes);
        manifest["pub_date"] = optional_text(offer->pub_date);
        manifest["url"] = offer->url.value_or(own_package);
        manifest["signature"] = offer->signature;
        reply_json(res, 200, manifest);
    });

    ctx.api.add("GET", std::string(kUpdatePackagePath), [&shelf](const RouteRequest&, httplib::Response& res) {
        auto offer = shelf.get();
        if (!offer) return reply_error(res, 404, "no update is offered");
        res.status = 200;
        res.set_content(std::move(offer->package), "application/octet-stream");
    });

    ctx.control.add("PUT", "/update", [&shelf](const RouteRequest& req, httplib::Response& res) {
        nlohmann::json body = parse_control_body(req.body());
        if (body.is_discarded() || !body.is_object()) return reply_error(res, 400, "body must be a JSON object");
        UpdateOffer offer;
        try {
            offer.version = body.at("version").get<std::string>();
            offer.signature = body.at("signature").get<std::string>();
            offer.notes = optional_member(body, "notes");
            offer.pub_date = optional_member(body, "pub_date");
            offer.url = optional_member(body, "url");
            if (auto file = optional_member(body, "package_file")) {
                auto bytes = read_file(*file);
                if (!bytes) return reply_error(res, 400, "cannot read package_file: " + bytes.error().message);
                offer.package = std::move(*bytes);
            }
        } catch (const nlohmann::json::exception& e) {
            return reply_error(res, 400, e.what());
        }
        shelf.set(std::move(offer));
        res.status = 204;
    });
    ctx.control.add("DELETE", "/update", [&shelf](const RouteRequest&, httplib::Response& res) {
        shelf.clear();
        res.status = 204;
    });
}

}  // namespace dw::testpeer
