// The update check: asks the server's update endpoint whether a release newer than the
// running one exists, and takes it only when its signature vouches for it.
//
// Before anything is downloaded, the signature in the manifest must be one of the
// updater's key, its trusted comment signed, and that comment must name the target and
// architecture this check asked for and the version the manifest offers (see
// signed_release.hpp). Otherwise the check fails.
#pragma once

#include <optional>
#include <string>

#include "core/expected.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/updater/manifest.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/update_address.hpp"

namespace dw {

// A newer release the server offers and its signature vouches for, ready to download.
struct AvailableUpdate {
    std::string current_version;
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;  // of the package
    minisign::Signature signature;
};

struct UpdateCheck {
    std::string endpoint;      // with the placeholders {{target}}, {{arch}}, {{current_version}}
    std::string api_base_url;  // whose scheme and host the check goes to
    UpdateTarget target;
    ClientConfig client;
};

// The check's limits: 30 s for the whole request, 10 s to connect.
ClientConfig update_check_client_config();

// None when the server has no update (HTTP 204) or offers one that is not newer.
Expected<std::optional<AvailableUpdate>, std::string> check_for_update(const UpdateCheck& check,
                                                                       const minisign::PublicKey& key);

// The same judgement of a manifest already received.
Expected<std::optional<AvailableUpdate>, std::string> judge_manifest(UpdateManifest manifest,
                                                                     const UpdateTarget& target,
                                                                     const minisign::PublicKey& key);

}  // namespace dw
