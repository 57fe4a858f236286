// Requests of the control tool carried out on a simulated desktop.
#include "winapi/control_protocol.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <date/date.h>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "winapi/local_time.hpp"
#include "winapi/simulator.hpp"

namespace dw::sim {
namespace {

template <class T>
using Result = Expected<T, std::string>;

std::string must_be(std::string_view key, std::string_view what) {
    return "\"" + std::string(key) + "\" must be " + std::string(what);
}

Result<std::string> required_string(const json::Value& request, std::string_view key) {
    const json::Value* v = request.find(key);
    if (!v || !v->is_string()) return unexpected(must_be(key, "a string"));
    return v->text;
}

Result<std::optional<std::string>> optional_string(const json::Value& request, std::string_view key) {
    const json::Value* v = request.find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return unexpected(must_be(key, "a string"));
    return std::optional<std::string>(v->text);
}

Result<bool> optional_bool(const json::Value& request, std::string_view key) {
    const json::Value* v = request.find(key);
    if (!v || v->is_null()) return false;
    if (v->kind != json::Value::Kind::Bool) return unexpected(must_be(key, "true or false"));
    return v->boolean;
}

Result<double> required_number(const json::Value& request, std::string_view key) {
    if (const json::Value* v = request.find(key)) {
        switch (v->kind) {
            case json::Value::Kind::Integer:
                return static_cast<double>(v->integer);
            case json::Value::Kind::Unsigned:
                return static_cast<double>(v->unsigned_);
            case json::Value::Kind::Float:
                return v->floating;
            default:
                break;
        }
    }
    return unexpected(must_be(key, "a number"));
}

// A finite, non-negative number of seconds, up to about 30 years.
Result<Nanos> required_duration(const json::Value& request, std::string_view key) {
    auto seconds = required_number(request, key);
    if (!seconds) return unexpected(seconds.error());
    if (!std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e9) {
        return unexpected(must_be(key, "between 0 and 1000000000 seconds"));
    }
    return Nanos(static_cast<Nanos::rep>(std::llround(*seconds * 1e9)));
}

json::Ordered state_json(const DesktopState& st) {
    json::Ordered out = json::Ordered::object();
    out["clock"] = st.clock == ClockMode::Virtual ? "virtual" : "host";
    out["rate"] = st.rate;
    out["utc"] = format_rfc3339_z(st.clocks.utc);
    const auto local = detail::local_time_in(utf8_to_utf16(st.zone), st.clocks.utc);
    out["local_time"] = date::format("%FT%T", date::floor<std::chrono::seconds>(local));
    out["zone"] = st.zone;
    out["interrupt_time"] = st.clocks.interrupt_time;
    out["unbiased_interrupt_time"] = st.clocks.unbiased_interrupt_time;
    out["tick_count"] = st.clocks.tick_count;
    out["idle_seconds"] = st.idle_seconds;
    constexpr LONGLONG kUnixEpoch = 116444736000000000;
    const LONGLONG since_1970 = st.logon_time - kUnixEpoch;
    if (since_1970 >= 0 && since_1970 < std::numeric_limits<LONGLONG>::max() / 100) {
        out["logon_time"] = format_rfc3339_z(Instant(Nanos(since_1970 * 100)));
    } else {
        out["logon_time"] = nullptr;
    }
    out["locked"] = st.locked;
    out["suspended"] = st.suspended;
    if (st.foreground_pid != 0) {
        json::Ordered fg = json::Ordered::object();
        fg["pid"] = st.foreground_pid;
        fg["image"] = st.foreground_image;
        out["foreground"] = std::move(fg);
    } else {
        out["foreground"] = nullptr;
    }
    return out;
}

Result<void> carry_out(Desktop& desktop, const json::Value& request) {
    auto command = required_string(request, "command");
    if (!command) return unexpected(command.error());
    const std::string& name = *command;
    auto with_duration = [&](auto&& apply) -> Result<void> {
        auto d = required_duration(request, "seconds");
        if (!d) return unexpected(d.error());
        apply(*d);
        return {};
    };
    if (name == "front") {
        auto image = required_string(request, "image");
        if (!image) return unexpected(image.error());
        if (image->empty()) return unexpected(must_be("image", "a path"));
        auto description = optional_string(request, "description");
        if (!description) return unexpected(description.error());
        desktop.bring_to_front(desktop.launch(*image, *description).hwnd);
    } else if (name == "lock") {
        desktop.lock();
    } else if (name == "unlock") {
        desktop.unlock();
    } else if (name == "suspend") {
        desktop.suspend();
    } else if (name == "resume") {
        desktop.resume();
    } else if (name == "end-session") {
        auto logoff = optional_bool(request, "logoff");
        if (!logoff) return unexpected(logoff.error());
        auto cancel = optional_bool(request, "cancel");
        if (!cancel) return unexpected(cancel.error());
        desktop.end_session({.logoff = *logoff, .cancel = *cancel});
    } else if (name == "idle") {
        return with_duration([&](Nanos d) { desktop.set_idle(d); });
    } else if (name == "advance") {
        return with_duration([&](Nanos d) { desktop.advance(d); });
    } else if (name == "sleep") {
        return with_duration([&](Nanos d) { desktop.sleep(d); });
    } else if (name == "wall") {
        auto text = required_string(request, "time");
        if (!text) return unexpected(text.error());
        auto t = parse_rfc3339(*text);
        if (!t) return unexpected("\"time\": " + t.error());
        desktop.set_wall(*t);
    } else if (name == "rate") {
        auto rate = required_number(request, "rate");
        if (!rate) return unexpected(rate.error());
        if (!(*rate > 0 && *rate <= 1e6)) return unexpected(must_be("rate", "above 0 and at most 1000000"));
        if (!desktop.set_rate(*rate)) return unexpected(std::string("the rate can only be set on a host clock"));
    } else if (name == "zone") {
        auto zone = required_string(request, "zone");
        if (!zone) return unexpected(zone.error());
        if (zone->empty()) return unexpected(must_be("zone", "a zone name"));
        desktop.set_zone(std::string_view(*zone));
    } else if (name == "app-path") {
        auto root = required_string(request, "root");
        if (!root) return unexpected(root.error());
        if (*root != "machine" && *root != "user") return unexpected(must_be("root", "\"machine\" or \"user\""));
        const RegistryRoot where = *root == "machine" ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
        auto exe = required_string(request, "exe");
        if (!exe) return unexpected(exe.error());
        if (exe->empty() || exe->find('\\') != std::string::npos) return unexpected(must_be("exe", "a file name"));
        auto path = optional_string(request, "path");
        if (!path) return unexpected(path.error());
        if (*path) {
            desktop.set_app_path(where, *exe, **path);
        } else {
            desktop.remove_app_path(where, *exe);
        }
    } else if (name != "state") {
        return unexpected("unknown command: " + name);
    }
    return {};
}

std::string reply_error(std::string text) {
    json::Ordered out = json::Ordered::object();
    out["ok"] = false;
    out["error"] = std::move(text);
    return json::dump_compact(out);
}

}  // namespace

std::string clock_file_line(const Desktop& desktop) {
    const ClockLine line = desktop.clock_line();
    json::Ordered out = json::Ordered::object();
    out["utc"] = format_rfc3339_z(line.utc);
    out["host"] = format_rfc3339_z(line.host);
    out["rate"] = line.rate;
    out["zone"] = desktop.state().zone;
    return json::dump_compact(out);
}

std::string handle_control_request(Desktop& desktop, std::string_view line) {
    auto request = json::parse(line);
    if (!request) return reply_error("bad request: " + request.error().to_string());
    if (!request->is_object()) return reply_error("bad request: expected a JSON object");
    if (auto done = carry_out(desktop, *request); !done) return reply_error(done.error());
    json::Ordered out = json::Ordered::object();
    out["ok"] = true;
    out["state"] = state_json(desktop.state());
    return json::dump_compact(out);
}

}  // namespace dw::sim
