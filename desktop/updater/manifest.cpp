#include "desktop/updater/manifest.hpp"

#include <array>

#include "core/json_record.hpp"

namespace dw {

Expected<UpdateManifest, json::JsonError> read_update_manifest(const json::Value& v) {
    // Required fields first, so that first_missing can name them.
    static constexpr std::array<std::string_view, 5> kFields{"version", "url", "signature", "notes", "pub_date"};
    UpdateManifest m;
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, "struct UpdateManifest", kFields,
        [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
            switch (i) {
                case 0: return json::assign(m.version, json::read_string(f));
                case 1: return json::assign(m.url, json::read_string(f));
                case 2: return json::assign(m.signature, json::read_string(f));
                case 3: return json::assign(m.notes, json::read_optional_string(f));
                default: return json::assign(m.pub_date, json::read_optional_string(f));
            }
        },
        seen);
    if (!err) err = json::first_missing(v, kFields, seen, 3);
    if (err) return unexpected(std::move(*err));
    return m;
}

}  // namespace dw
