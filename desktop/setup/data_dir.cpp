#include "desktop/setup/data_dir.hpp"

#include "core/files.hpp"

namespace dw {

Expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir) {
    if (auto made = create_private_dirs(dir); !made) return unexpected("cannot create the data folder: " + made.error());
    auto narrowed = narrow_own_dir(dir);
    (void)remove_stale_temporary_files(dir);
    if (!narrowed) return unexpected("cannot make the data folder private: " + narrowed.error());
    return {};
}

}  // namespace dw
