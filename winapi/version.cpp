// Version resources of the simulated session's executables.
#include "winapi/version.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"
#include "winapi/version_resource.hpp"

using namespace dw::sim::detail;

namespace {

// The stored resource of a file, or nothing (last error set).
std::optional<std::vector<BYTE>> resource_of(LPCWSTR filename) {
    if (!filename) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    auto it = session->version_resources.find(path_key(filename));
    if (it == session->version_resources.end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    return it->second;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR filename, LPDWORD handle) {
    if (handle) *handle = 0;
    if (session_for_thread()->take_failure(dw::sim::Api::GetFileVersionInfoSizeW)) return 0;
    auto resource = resource_of(filename);
    return resource ? static_cast<DWORD>(resource->size()) : 0;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR filename, DWORD, DWORD length, LPVOID data) {
    if (session_for_thread()->take_failure(dw::sim::Api::GetFileVersionInfoW)) return FALSE;
    auto resource = resource_of(filename);
    if (!resource) return FALSE;
    if (!data || length < resource->size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, resource->data(), resource->size());
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, PUINT length) {
    if (session_for_thread()->take_failure(dw::sim::Api::VerQueryValueW)) return FALSE;
    if (!block || !sub_block || !buffer || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const void* value = nullptr;
    UINT value_length = 0;
    if (!find_version_value(static_cast<const BYTE*>(block), sub_block, &value, &value_length)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<void*>(value);
    *length = value_length;
    return TRUE;
}
