// The update manifest the server answers a check with: HTTP 204 when there is no update,
// HTTP 200 with this object when there is one.
//
//     {"version": "0.1.8", "notes": "...", "pub_date": "2025-03-01T12:00:00Z",
//      "url": "https://.../duskwatch-0.1.8", "signature": "<the .minisig file's text>"}
//
// `version`, `url` and `signature` are required; `notes` and `pub_date` may be missing
// or null. Unknown keys are skipped; a key given twice or a wrong type is an error.
#pragma once

#include <optional>
#include <string>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace dw {

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

Expected<UpdateManifest, json::JsonError> read_update_manifest(const json::Value& v);

}  // namespace dw
