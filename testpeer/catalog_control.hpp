// The catalog the peer serves at GET /v1/watched-apps/catalog: by default the document
// the program embeds; a test or a local run may put any text in its place.
#pragma once

#include <string>

#include "core/expected.hpp"
#include "testpeer/store.hpp"

namespace dw::testpeer {

// The body served from now on, as it is (it need not be valid JSON).
Expected<void, std::string> set_catalog_body(Store& store, const std::string& body);
// Back to the embedded document.
Expected<void, std::string> reset_catalog(Store& store);
Expected<std::string, std::string> catalog_body(Store& store);

}  // namespace dw::testpeer
