#include "testpeer/request_log.hpp"

#include <strings.h>

#include <algorithm>

namespace dw::testpeer {

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return std::nullopt;
}

void RequestLog::add(RecordedRequest request) {
    request.body_size = std::max(request.body_size, request.body.size());
    if (request.body.size() > kMaxBodyBytes) {
        request.body.resize(kMaxBodyBytes);
        request.body.shrink_to_fit();
    }
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back(std::move(request));
}

std::vector<RecordedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace dw::testpeer
