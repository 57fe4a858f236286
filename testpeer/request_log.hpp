// What the peer was asked: every request outside the control prefix, in arrival order.
#pragma once

#include <cstddef>
#include <deque>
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
    std::string body;   // raw bytes, at most RequestLog::kMaxBodyBytes of them
    std::size_t body_size = 0;  // of the whole body as it came

    bool body_cut() const { return body.size() < body_size; }

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// Bounded, so a long local run or a stream of large requests cannot grow it without
// limit: the oldest entries go beyond kCapacity, and bodies are cut to kMaxBodyBytes.
class RequestLog {
public:
    static constexpr std::size_t kCapacity = 1000;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

    void add(RecordedRequest request);
    std::vector<RecordedRequest> all() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<RecordedRequest> entries_;
};

}  // namespace dw::testpeer
