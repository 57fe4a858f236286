#include "desktop/updater/update_check.hpp"

#include "core/diagnostic_text.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/updater/release_version.hpp"
#include "desktop/updater/signed_release.hpp"
#include "desktop/updater/update_address.hpp"

namespace dw {

ClientConfig update_check_client_config() { return {std::chrono::seconds(30), std::chrono::seconds(10)}; }

Expected<std::optional<AvailableUpdate>, std::string> judge_manifest(UpdateManifest manifest,
                                                                     const UpdateTarget& target,
                                                                     const minisign::PublicKey& key) {
    auto offered = read_release_version(manifest.version);
    if (!offered) return unexpected(one_line("Update manifest: " + offered.error()));
    auto running = read_release_version(target.current_version);
    if (!running) return unexpected("Running version: " + running.error());
    if (compare_versions(*offered, *running) <= 0) return std::optional<AvailableUpdate>();

    if (!is_allowed_update_url(manifest.url))
        return unexpected("Update package address not allowed (https, or http to this computer only): " +
                          one_line(manifest.url));

    auto signature = minisign::read_signature(manifest.signature);
    if (!signature) return unexpected(std::move(signature).error());
    if (auto signed_comment = minisign::verify_trusted_comment(*signature, key); !signed_comment)
        return unexpected(std::move(signed_comment).error());
    auto release = read_signed_release(signature->trusted_comment);
    if (!release) return unexpected(std::move(release).error());
    if (release->target != target.target || release->arch != target.arch || release->version != manifest.version)
        return unexpected(one_line("Update package is signed as " + release->version + " for " + release->target +
                                   "/" + release->arch + ", but offered as " + manifest.version + " for " +
                                   target.target + "/" + target.arch));

    AvailableUpdate update;
    update.current_version = target.current_version;
    update.version = std::move(manifest.version);
    update.notes = std::move(manifest.notes);
    update.pub_date = std::move(manifest.pub_date);
    update.url = std::move(manifest.url);
    update.signature = std::move(*signature);
    return std::optional<AvailableUpdate>(std::move(update));
}

Expected<std::optional<AvailableUpdate>, std::string> check_for_update(const UpdateCheck& check,
                                                                       const minisign::PublicKey& key) {
    auto url = update_check_url(check.endpoint, check.api_base_url, check.target);
    if (!url) return unexpected(std::move(url).error());
    HttpClient client(check.client);
    HttpRequest request;
    request.url = std::move(*url);
    auto reply = client.send(request);
    if (!reply) return unexpected(fmt_sync_error(reply.error()));
    if (reply->status == 204) return std::optional<AvailableUpdate>();
    if (reply->status != 200) {
        reply->body = one_line(reply->body);
        return unexpected(fmt_sync_error(status_error(*reply)));
    }
    auto manifest = decode_reply(*reply, read_update_manifest);
    if (!manifest) return unexpected(fmt_sync_error(manifest.error()));
    return judge_manifest(std::move(*manifest), check.target, key);
}

}  // namespace dw
