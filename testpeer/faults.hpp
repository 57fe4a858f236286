// Scripted faults: replies the peer gives in place of (or before) its real ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dw::testpeer {

struct Fault {
    std::string method;  // "GET", "POST", ...
    std::string path;    // the path as requested, without the query
    // The status to answer with; 0 keeps the real reply and only adds the delay.
    int status = 0;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // added to the reply
    std::chrono::milliseconds delay{0};
    // How many matching requests it applies to; 0 means every one until cleared.
    std::uint32_t count = 1;

    // A scripted body of this many nested arrays ("[[[...]]]") instead of `body`, made
    // here so that a script need not carry megabytes; 0: none.
    std::size_t nested_depth = 0;
    // How the body of the reply (scripted or real) goes out: `drip_bytes` at a time with
    // `drip_interval` before each further chunk, as over a slow network (0: all at once);
    // and with `cut_after_bytes`, the connection ends after that many bytes of it, as when
    // it is reset in the middle of the body.
    std::size_t drip_bytes = 0;
    std::chrono::milliseconds drip_interval{0};
    std::optional<std::size_t> cut_after_bytes;
    // Run on the peer's thread when the fault applies, before its delay and its reply: an
    // in-process test does there what happens meanwhile elsewhere (a sign-out while a
    // renewal waits for its answer). Not offered over the control interface.
    std::function<void()> meanwhile;

    bool shapes_body() const { return drip_bytes > 0 || cut_after_bytes.has_value(); }
};

// Faults for the same method and path apply in the order they were scripted.
class FaultScript {
public:
    void add(Fault fault);
    void clear();
    // The fault for this request, counting it as used.
    std::optional<Fault> take(std::string_view method, std::string_view path);

private:
    std::mutex mutex_;
    std::deque<Fault> faults_;
};

}  // namespace dw::testpeer
