// Kernel objects of the stand-in that several calls share.
#pragma once

#include <string>

#include "winapi/handle_table.hpp"
#include "winapi/processes.hpp"

namespace dw::sim::detail {

// An object WaitForSingleObject can wait for.
class Waitable : public HandleObject {
public:
    // WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT when the time ran out.
    virtual DWORD wait(DWORD milliseconds) = 0;
};

// A process of the simulated session, opened with OpenProcess.
class ProcessRef final : public HandleObject {
public:
    ProcessRef(DWORD pid, DWORD access, std::u16string image_path)
        : pid(pid), access(access), image_path(std::move(image_path)) {}
    const DWORD pid;
    const DWORD access;
    const std::u16string image_path;
};

}  // namespace dw::sim::detail
