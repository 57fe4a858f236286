// Points the data-protection stand-in at a temporary folder for the whole test process,
// so tests never touch the real user's key.
#include "tests/server/support/key_dir.hpp"

#include "tests/support/temp_dir.hpp"

namespace dw::test {

namespace {
struct KeyDir {
    TempDir dir;
    KeyDir() { ::setenv("DUSKWATCH_DPAPI_DIR", dir.path().c_str(), 1); }
};
KeyDir& instance() {
    static KeyDir k;
    return k;
}
// Set before any test runs.
[[maybe_unused]] const bool installed = (instance(), true);
}  // namespace

const std::filesystem::path& key_dir() { return instance().dir.path(); }

}  // namespace dw::test
