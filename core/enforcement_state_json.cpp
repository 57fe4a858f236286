#include "core/enforcement_state_json.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "core/json_record.hpp"

namespace dw {

namespace {

using json::JsonError;
using json::Value;

constexpr std::string_view kStateNames[] = {"Idle", "Monitoring", "Overridden", "Grace", "Resolved", "Violation"};
constexpr std::string_view kReasonNames[] = {"ForegroundAway", "ScreenLocked", "SystemSlept"};
constexpr std::string_view kTimestampExpected = "a formatted date and time string or a unix timestamp";

template <std::size_t N>
std::optional<std::size_t> index_of(const std::string_view (&names)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

template <std::size_t N>
std::string unknown_variant(std::string_view name, const std::string_view (&names)[N]) {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) list += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return fmt::format("unknown variant `{}`, expected one of {}", name, list);
}

// The variant named by an externally tagged value: a string, or an object with one key.
// `payload` is the key's value, or nullptr for the string form.
struct Tagged {
    std::size_t index = 0;
    const Value* payload = nullptr;
};

template <std::size_t N>
Expected<Tagged, JsonError> read_tag(const Value& v, const std::string_view (&names)[N]) {
    if (v.is_string()) {
        auto i = index_of(names, v.text);
        if (!i) return unexpected(v.error(unknown_variant(v.text, names)));
        return Tagged{*i, nullptr};
    }
    if (!v.is_object()) return unexpected(json::invalid_type(v, "string or map"));
    if (v.members.size() != 1) return unexpected(json::invalid_value(v, "map with a single key"));
    const json::Member& m = v.members.front();
    auto i = index_of(names, m.key);
    if (!i) return unexpected(JsonError{unknown_variant(m.key, names), m.line, m.column});
    return Tagged{*i, &m.value};
}

// A variant without fields takes no value or null.
std::optional<JsonError> check_unit(const Tagged& t) {
    if (t.payload && !t.payload->is_null()) return json::invalid_type(*t.payload, "unit");
    return std::nullopt;
}

Expected<Instant, JsonError> read_instant(const Value& v) {
    if (!v.is_string()) return unexpected(json::invalid_type(v, kTimestampExpected));
    auto t = parse_rfc3339(v.text);
    if (!t) return unexpected(v.error(t.error()));
    return *t;
}

Expected<std::optional<Instant>, JsonError> read_optional_instant(const Value& v) {
    if (v.is_null()) return std::optional<Instant>{};
    auto t = read_instant(v);
    if (!t) return unexpected(t.error());
    return std::optional<Instant>{*t};
}

Expected<std::int32_t, JsonError> read_i32(const Value& v) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    if (v.kind == Value::Kind::Integer) {
        if (v.integer < lo) return unexpected(json::invalid_value(v, "i32"));
        return static_cast<std::int32_t>(v.integer);
    }
    if (v.kind == Value::Kind::Unsigned) {
        if (v.unsigned_ > static_cast<std::uint64_t>(hi)) return unexpected(json::invalid_value(v, "i32"));
        return static_cast<std::int32_t>(v.unsigned_);
    }
    return unexpected(json::invalid_type(v, "i32"));
}

Expected<SignedDuration, JsonError> read_duration(const Value& v) {
    constexpr std::string_view expected = "a tuple of size 2";
    if (!v.is_array()) return unexpected(json::invalid_type(v, expected));
    // Elements are taken in order, as a tuple reader would: a bad first element is
    // reported before a short array.
    if (v.items.empty()) return unexpected(json::invalid_length(v, 0, expected));
    auto seconds = json::read_i64(v.items[0]);
    if (!seconds) return unexpected(seconds.error());
    if (v.items.size() < 2) return unexpected(json::invalid_length(v, 1, expected));
    auto nanos = read_i32(v.items[1]);
    if (!nanos) return unexpected(nanos.error());
    if (v.items.size() > 2) return unexpected(json::invalid_length(v, v.items.size(), "fewer elements in array"));
    auto d = SignedDuration::from_parts(*seconds, *nanos);
    if (!d) return unexpected(v.error(fmt::format("{}: [{}, {}]", d.error(), *seconds, *nanos)));
    return *d;
}

Expected<std::optional<PauseReason>, JsonError> read_pause_reason(const Value& v) {
    if (v.is_null()) return std::optional<PauseReason>{};
    auto tag = read_tag(v, kReasonNames);
    if (!tag) return unexpected(tag.error());
    if (auto err = check_unit(*tag)) return unexpected(*err);
    return std::optional<PauseReason>{static_cast<PauseReason>(tag->index)};
}

// Reads the fields of a struct variant; `on_field` stores each one.
template <std::size_t N, class Handler>
std::optional<JsonError> read_struct(const Tagged& t, std::string_view variant,
                                     const std::array<std::string_view, N>& names, std::size_t required,
                                     Handler&& on_field) {
    if (!t.payload) return JsonError{"invalid type: unit variant, expected struct variant"};
    const Value& obj = *t.payload;
    if (!obj.is_object()) return json::invalid_type(obj, "struct variant");
    std::vector<bool> seen;
    std::string expecting = fmt::format("struct variant EnforcementState::{}", variant);
    if (auto err = json::read_fields(obj, expecting, names, on_field, seen)) return err;
    return json::first_missing(obj, names, seen, required);
}

Expected<EnforcementState, JsonError> read_overridden(const Tagged& t) {
    static constexpr std::array<std::string_view, 3> names = {"app_id", "until", "app_foreground"};
    state::Overridden o;
    auto err = read_struct(t, "Overridden", names, 3, [&](std::size_t i, const Value& v) -> std::optional<JsonError> {
        switch (i) {
            case 0: return json::assign(o.app_id, json::read_string(v));
            case 1: return json::assign(o.until, read_instant(v));
            default: return json::assign(o.app_foreground, json::read_bool(v));
        }
    });
    if (err) return unexpected(*err);
    return EnforcementState{std::move(o)};
}

Expected<EnforcementState, JsonError> read_grace(const Tagged& t) {
    static constexpr std::array<std::string_view, 6> names = {"started_at", "watched_app", "elapsed_before_current",
                                                              "paused",     "paused_reason", "paused_at"};
    state::Grace g;
    auto err = read_struct(t, "Grace", names, 4, [&](std::size_t i, const Value& v) -> std::optional<JsonError> {
        switch (i) {
            case 0: return json::assign(g.started_at, read_instant(v));
            case 1: return json::assign(g.watched_app, json::read_string(v));
            case 2: return json::assign(g.elapsed_before_current, read_duration(v));
            case 3: return json::assign(g.paused, json::read_bool(v));
            case 4: return json::assign(g.paused_reason, read_pause_reason(v));
            default: return json::assign(g.paused_at, read_optional_instant(v));
        }
    });
    if (err) return unexpected(*err);
    // Only a countdown the machine can produce is taken: one that says it is paused but
    // has no reason could never resume, and one that runs with a reason never pause.
    const bool pause_noted = g.paused_reason && g.paused_at;
    const bool nothing_noted = !g.paused_reason && !g.paused_at;
    if (g.paused ? !pause_noted : !nothing_noted)
        return unexpected(t.payload->error("`paused` disagrees with `paused_reason` and `paused_at`"));
    return EnforcementState{std::move(g)};
}

Expected<EnforcementState, JsonError> read_violation(const Tagged& t) {
    static constexpr std::array<std::string_view, 1> names = {"violation_at"};
    state::Violation s;
    auto err = read_struct(t, "Violation", names, 1, [&](std::size_t, const Value& v) -> std::optional<JsonError> {
        return json::assign(s.violation_at, read_instant(v));
    });
    if (err) return unexpected(*err);
    return EnforcementState{s};
}

json::Sorted write_instant(Instant t) { return format_rfc3339_z(t); }

json::Sorted tagged(std::string_view name, json::Sorted fields) {
    json::Sorted out = json::Sorted::object();
    out[std::string(name)] = std::move(fields);
    return out;
}

}  // namespace

Expected<EnforcementState, JsonError> deserialize_state(const Value& value) {
    auto tag = read_tag(value, kStateNames);
    if (!tag) return unexpected(tag.error());
    // A payload-less struct variant is reported where its name stands.
    auto positioned = [&](Expected<EnforcementState, JsonError> r) {
        if (!r && r.error().line == 0) {
            r.error().line = value.line;
            r.error().column = value.column;
        }
        return r;
    };
    switch (tag->index) {
        case 0:
        case 1:
        case 4: {
            if (auto err = check_unit(*tag)) return unexpected(*err);
            if (tag->index == 0) return EnforcementState{state::Idle{}};
            if (tag->index == 1) return EnforcementState{state::Monitoring{}};
            return EnforcementState{state::Resolved{}};
        }
        case 2: return positioned(read_overridden(*tag));
        case 3: return positioned(read_grace(*tag));
        default: return positioned(read_violation(*tag));
    }
}

json::Sorted serialize_state(const EnforcementState& state) {
    struct Writer {
        json::Sorted operator()(const state::Idle&) const { return "Idle"; }
        json::Sorted operator()(const state::Monitoring&) const { return "Monitoring"; }
        json::Sorted operator()(const state::Resolved&) const { return "Resolved"; }
        json::Sorted operator()(const state::Overridden& o) const {
            json::Sorted f = json::Sorted::object();
            f["app_id"] = o.app_id;
            f["until"] = write_instant(o.until);
            f["app_foreground"] = o.app_foreground;
            return tagged("Overridden", std::move(f));
        }
        json::Sorted operator()(const state::Grace& g) const {
            json::Sorted f = json::Sorted::object();
            f["started_at"] = write_instant(g.started_at);
            f["watched_app"] = g.watched_app;
            f["elapsed_before_current"] = json::Sorted::array({g.elapsed_before_current.seconds,
                                                               g.elapsed_before_current.nanos});
            f["paused"] = g.paused;
            f["paused_reason"] = g.paused_reason ? json::Sorted(std::string(kReasonNames[static_cast<std::size_t>(*g.paused_reason)]))
                                                 : json::Sorted(nullptr);
            f["paused_at"] = g.paused_at ? write_instant(*g.paused_at) : json::Sorted(nullptr);
            return tagged("Grace", std::move(f));
        }
        json::Sorted operator()(const state::Violation& v) const {
            json::Sorted f = json::Sorted::object();
            f["violation_at"] = write_instant(v.violation_at);
            return tagged("Violation", std::move(f));
        }
    };
    return std::visit(Writer{}, state);
}

}  // namespace dw
