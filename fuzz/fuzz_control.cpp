// The control protocol of the simulated desktop: request lines as the control tool sends
// them, carried out on a fresh virtual-clock desktop. Every reply must be one JSON line.
#include <string>

#include "core/json.hpp"
#include "core/unicode.hpp"
#include "fuzz/fuzz_check.hpp"
#include "winapi/control_protocol.hpp"
#include "winapi/simulator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = dw::fuzz::input_text(data, size);
    dw::sim::Desktop desktop;
    for (int lines = 0; lines < 16 && !text.empty(); ++lines) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::string reply = dw::sim::handle_control_request(desktop, line);
        dw::fuzz::require(reply.find('\n') == std::string::npos, "a reply is one line");
        dw::fuzz::require(dw::is_valid_utf8(reply), "a reply is valid UTF-8");
        auto tree = dw::json::parse(reply);
        dw::fuzz::require(tree && tree->is_object() && tree->find("ok"), "a reply is an object with \"ok\"");
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
