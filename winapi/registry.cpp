// The registry calls over the simulated session's keys. An opened key names its root
// and path; its values are looked up at each read, so later changes are seen.
#include "winapi/registry.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "winapi/handle_table.hpp"
#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"

using namespace dw::sim::detail;
using dw::sim::RegistryRoot;

namespace {

class RegistryKeyRef final : public HandleObject {
public:
    RegistryKeyRef(std::shared_ptr<Session> session, RegistryRoot root, std::u16string path)
        : session(std::move(session)), root(root), path(std::move(path)) {}
    const std::shared_ptr<Session> session;
    const RegistryRoot root;
    const std::u16string path;  // lower case, no leading or trailing backslash
};

std::optional<RegistryRoot> predefined_root(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return RegistryRoot::LocalMachine;
    if (key == HKEY_CURRENT_USER) return RegistryRoot::CurrentUser;
    return std::nullopt;
}

std::u16string trim_backslashes(std::u16string path) {
    while (!path.empty() && path.front() == u'\\') path.erase(path.begin());
    while (!path.empty() && path.back() == u'\\') path.pop_back();
    return path;
}

// A key exists when it is stored or lies on the way to a stored key.
bool key_exists(const Session& session, RegistryRoot root, const std::u16string& path) {
    if (path.empty()) return true;
    auto it = session.registry.lower_bound({root, path});
    if (it == session.registry.end() || it->first.first != root) return false;
    const std::u16string& found = it->first.second;
    return found == path || (found.size() > path.size() && found.starts_with(path) && found[path.size()] == u'\\');
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto session = session_for_thread();
    if (auto failure = session->take_failure(dw::sim::Api::RegOpenKeyExW)) return static_cast<LSTATUS>(failure->error);

    RegistryRoot root;
    std::u16string path;
    if (auto predefined = predefined_root(key)) {
        root = *predefined;
    } else if (auto parent = find_handle_as<RegistryKeyRef>(key)) {
        root = parent->root;
        path = parent->path;
        session = parent->session;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    const std::u16string below = trim_backslashes(path_key(sub_key ? sub_key : u""));
    if (!below.empty()) path = path.empty() ? below : path + u"\\" + below;

    {
        std::lock_guard lock(session->mutex);
        if (!key_exists(*session, root, path)) return ERROR_FILE_NOT_FOUND;
    }
    *result = static_cast<HKEY>(add_handle(std::make_shared<RegistryKeyRef>(session, root, std::move(path))));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD data_bytes) {
    if (reserved || (data && !data_bytes)) return ERROR_INVALID_PARAMETER;
    auto opened = find_handle_as<RegistryKeyRef>(key);
    if (!opened) return ERROR_INVALID_HANDLE;
    if (auto failure = opened->session->take_failure(dw::sim::Api::RegQueryValueExW))
        return static_cast<LSTATUS>(failure->error);

    const std::u16string name = path_key(value_name ? value_name : u"");
    std::lock_guard lock(opened->session->mutex);
    auto stored = opened->session->registry.find({opened->root, opened->path});
    if (stored == opened->session->registry.end()) return ERROR_FILE_NOT_FOUND;
    auto value = stored->second.find(name);
    if (value == stored->second.end()) return ERROR_FILE_NOT_FOUND;

    const auto& bytes = value->second.data;
    if (type) *type = value->second.type;
    if (!data_bytes) return ERROR_SUCCESS;
    const DWORD capacity = *data_bytes;
    *data_bytes = static_cast<DWORD>(bytes.size());
    if (!data) return ERROR_SUCCESS;
    if (capacity < bytes.size()) return ERROR_MORE_DATA;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (predefined_root(key)) return ERROR_SUCCESS;
    if (!find_handle_as<RegistryKeyRef>(key) || !close_handle(key)) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}
