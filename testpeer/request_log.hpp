// What the peer was asked: every request outside the control prefix, in arrival order.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dw::testpeer {

struct RecordedRequest {
    std::string method;
    std::string path;   // as sent, percent-escapes kept
    std::string query;  // the text after "?", as sent; empty without one
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, ordered by name
    std::string body;   // raw bytes

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

class RequestLog {
public:
    // Oldest entries are dropped beyond this, so a long local run stays bounded.
    static constexpr std::size_t kCapacity = 10000;

    void add(RecordedRequest request);
    std::vector<RecordedRequest> all() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> entries_;
};

}  // namespace dw::testpeer
