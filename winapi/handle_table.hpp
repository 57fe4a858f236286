// The process's kernel handles in the stand-in: each HANDLE names one object (a process
// opened for queries, a thread, a pipe end, a started program) until CloseHandle.
#pragma once

#include <cstddef>
#include <memory>

#include "winapi/types.hpp"

namespace dw::sim::detail {

class HandleObject {
public:
    virtual ~HandleObject() = default;
};

// Never NULL nor the all-ones value.
HANDLE add_handle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> find_handle(HANDLE handle);
template <class T>
std::shared_ptr<T> find_handle_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(find_handle(handle));
}
// False for a handle that is not open.
bool close_handle(HANDLE handle);
std::size_t open_handle_count();

}  // namespace dw::sim::detail
