#include "testpeer/faults.hpp"

namespace dw::testpeer {

void FaultScript::add(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FaultScript::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultScript::take(std::string_view method, std::string_view path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->method != method || it->path != path) continue;
        Fault out = *it;
        if (it->count == 1) faults_.erase(it);
        else if (it->count > 1) --it->count;
        return out;
    }
    return std::nullopt;
}

}  // namespace dw::testpeer
