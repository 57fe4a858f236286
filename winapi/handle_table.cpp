// The handle table: values are multiples of 4 as on Windows, never reused while open.
#include "winapi/handle_table.hpp"

#include <cstdint>
#include <map>
#include <mutex>

namespace dw::sim::detail {
namespace {

struct Table {
    std::mutex mutex;
    std::uintptr_t next = 0x100;
    std::map<std::uintptr_t, std::shared_ptr<HandleObject>> objects;
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

HANDLE add_handle(std::shared_ptr<HandleObject> object) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> find_handle(HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool close_handle(HANDLE handle) {
    std::shared_ptr<HandleObject> dropped;  // destroyed outside the lock
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    dropped = std::move(it->second);
    t.objects.erase(it);
    return true;
}

std::size_t open_handle_count() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.objects.size();
}

}  // namespace dw::sim::detail
