#include "core/json.hpp"

#include <fmt/format.h>

#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/unicode.hpp"

namespace dw::json {

std::string JsonError::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

const Value* Value::find(std::string_view key) const {
    for (const auto& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

JsonError Value::error(std::string message) const { return {std::move(message), line, column}; }

Value::~Value() {
    if (items.empty() && members.empty()) return;
    // Children move to a list of their own before they go, so each one is freed with
    // its own children already taken out.
    std::vector<Value> pending;
    auto take_children = [&pending](Value& v) {
        for (auto& item : v.items) pending.push_back(std::move(item));
        v.items.clear();
        for (auto& member : v.members) pending.push_back(std::move(member.value));
        v.members.clear();
    };
    take_children(*this);
    while (!pending.empty()) {
        Value last = std::move(pending.back());
        pending.pop_back();
        take_children(last);
    }
}

namespace {

// Iterator over the text that publishes how far the parser has read, so that each SAX
// callback can be placed in the source.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* p, const char** published) : p_(p), published_(published) {}
    reference operator*() const { return *p_; }
    TrackingIterator& operator++() {
        ++p_;
        if (published_) *published_ = p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

private:
    const char* p_ = nullptr;
    const char** published_ = nullptr;
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(std::string_view text, const char** read_to) : text_(text), read_to_(read_to) {}

    bool null() override { return scalar(Value::Kind::Null); }
    bool boolean(bool b) override {
        Value& v = push(Value::Kind::Bool);
        v.boolean = b;
        return finish_scalar(v, false);
    }
    bool number_integer(number_integer_t n) override {
        Value& v = push(n < 0 ? Value::Kind::Integer : Value::Kind::Unsigned);
        if (n < 0) v.integer = n; else v.unsigned_ = static_cast<std::uint64_t>(n);
        return finish_scalar(v, true);
    }
    bool number_unsigned(number_unsigned_t n) override {
        Value& v = push(Value::Kind::Unsigned);
        v.unsigned_ = n;
        return finish_scalar(v, true);
    }
    bool number_float(number_float_t d, const string_t& raw) override {
        Value& v = push(Value::Kind::Float);
        v.floating = d;
        v.text = raw;
        return finish_scalar(v, true);
    }
    bool string(string_t& s) override {
        Value& v = push(Value::Kind::String);
        v.text = std::move(s);
        return finish_scalar(v, false);
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (stack_.size() >= kMaxDepth) return too_deep();
        push(Value::Kind::Object);
        return true;
    }
    bool key(string_t& k) override {
        Value& obj = *stack_.back();
        Member m;
        m.key = std::move(k);
        place(m.line, m.column, offset());
        obj.members.push_back(std::move(m));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (stack_.size() >= kMaxDepth) return too_deep();
        push(Value::Kind::Array);
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        std::string message;
        if (what.find("unexpected end of input") != std::string::npos || last_token.empty())
            message = "EOF while parsing a value";
        else if (what.find("expected end of input") != std::string::npos)
            message = "trailing characters";
        else if (what.find("ill-formed UTF-8") != std::string::npos)
            message = "invalid unicode code point";
        else if (auto at = what.find("- "); at != std::string::npos)
            message = what.substr(at + 2);
        else
            message = what;
        std::size_t off = position > 0 ? position - 1 : 0;
        // The parser quotes the bytes it read last, which may be ill-formed or a character
        // cut in two.
        error_.message = sanitize_utf8(message);
        place(error_.line, error_.column, std::min(off + 1, text_.size()));
        return false;
    }

    Value take_root() { return std::move(root_); }
    const JsonError& error() const { return error_; }

private:
    std::size_t offset() const { return static_cast<std::size_t>(*read_to_ - text_.data()); }

    // Line and column (1-based) of the last byte before `end`. Offsets arrive almost
    // always in increasing order, so the scan resumes where the previous one stopped.
    void place(std::size_t& line, std::size_t& column, std::size_t end) const {
        end = std::min(end, text_.size());
        if (end < scan_offset_) {
            scan_offset_ = 0;
            scan_line_ = 1;
            scan_line_start_ = 0;
        }
        for (; scan_offset_ < end; ++scan_offset_) {
            if (text_[scan_offset_] == '\n') {
                ++scan_line_;
                scan_line_start_ = scan_offset_ + 1;
            }
        }
        line = scan_line_;
        column = end >= scan_line_start_ ? end - scan_line_start_ : 0;
    }

    Value& push(Value::Kind kind) {
        Value* slot;
        if (stack_.empty()) {
            slot = &root_;
        } else {
            Value& parent = *stack_.back();
            if (parent.kind == Value::Kind::Array) {
                parent.items.emplace_back();
                slot = &parent.items.back();
            } else {
                slot = &parent.members.back().value;
            }
        }
        slot->kind = kind;
        if (kind == Value::Kind::Object || kind == Value::Kind::Array) stack_.push_back(slot);
        return *slot;
    }

    bool scalar(Value::Kind kind) { return finish_scalar(push(kind), false); }

    bool too_deep() {
        error_.message = "recursion limit exceeded";
        place(error_.line, error_.column, offset());
        return false;
    }

    bool finish_scalar(Value& v, bool number) {
        std::size_t end = offset();
        // A number is known to have ended only after one more character was read.
        if (number && end > 0) {
            char last = text_[end - 1];
            bool part = (last >= '0' && last <= '9') || last == 'e' || last == 'E' || last == '+' ||
                        last == '-' || last == '.';
            if (!part) --end;
        }
        place(v.line, v.column, end);
        return true;
    }

    bool close() {
        Value* v = stack_.back();
        stack_.pop_back();
        place(v->line, v->column, offset());
        return true;
    }

    std::string_view text_;
    const char** read_to_;
    Value root_;
    std::vector<Value*> stack_;
    JsonError error_;
    mutable std::size_t scan_offset_ = 0;
    mutable std::size_t scan_line_ = 1;
    mutable std::size_t scan_line_start_ = 0;
};

}  // namespace

Expected<Value, JsonError> parse(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return unexpected(JsonError{"expected value", 1, 1});
    const char* read_to = text.data();
    TreeBuilder builder(text, &read_to);
    TrackingIterator first(text.data(), &read_to), last(text.data() + text.size(), nullptr);
    bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) return unexpected(builder.error());
    return builder.take_root();
}

std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step step = decode_utf8(s.substr(i));
        if (step.valid) out.append(s.substr(i, step.length));
        else out.append("\xEF\xBF\xBD");
        i += step.length;
    }
    return out;
}

std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
        case Value::Kind::Integer: return fmt::format("integer `{}`", v.integer);
        case Value::Kind::Unsigned: return fmt::format("integer `{}`", v.unsigned_);
        case Value::Kind::Float: return fmt::format("floating point `{}`", v.text);
        case Value::Kind::String: return fmt::format("string \"{}\"", v.text);
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "value";
}

JsonError invalid_type(const Value& v, std::string_view expected) {
    return v.error(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

JsonError invalid_value(const Value& v, std::string_view expected) {
    return v.error(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

JsonError missing_field(const Value& object, std::string_view name) {
    return object.error(fmt::format("missing field `{}`", name));
}

JsonError duplicate_field(const Member& m) {
    return {fmt::format("duplicate field `{}`", m.key), m.line, m.column};
}

JsonError invalid_length(const Value& array, std::size_t found, std::string_view expected) {
    return array.error(fmt::format("invalid length {}, expected {}", found, expected));
}

Expected<bool, JsonError> read_bool(const Value& v) {
    if (v.kind != Value::Kind::Bool) return unexpected(invalid_type(v, "a boolean"));
    return v.boolean;
}

namespace {
template <class T>
Expected<T, JsonError> read_unsigned(const Value& v, std::string_view name) {
    if (v.kind == Value::Kind::Unsigned) {
        if (v.unsigned_ > std::numeric_limits<T>::max()) return unexpected(invalid_value(v, name));
        return static_cast<T>(v.unsigned_);
    }
    if (v.kind == Value::Kind::Integer) return unexpected(invalid_value(v, name));
    return unexpected(invalid_type(v, name));
}
}  // namespace

Expected<std::uint8_t, JsonError> read_u8(const Value& v) { return read_unsigned<std::uint8_t>(v, "u8"); }
Expected<std::uint32_t, JsonError> read_u32(const Value& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Expected<std::uint64_t, JsonError> read_u64(const Value& v) { return read_unsigned<std::uint64_t>(v, "u64"); }

Expected<std::int64_t, JsonError> read_i64(const Value& v) {
    if (v.kind == Value::Kind::Integer) return v.integer;
    if (v.kind == Value::Kind::Unsigned) {
        if (v.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return unexpected(invalid_value(v, "i64"));
        return static_cast<std::int64_t>(v.unsigned_);
    }
    return unexpected(invalid_type(v, "i64"));
}

Expected<std::string, JsonError> read_string(const Value& v) {
    if (v.kind != Value::Kind::String) return unexpected(invalid_type(v, "a string"));
    return v.text;
}

Expected<std::optional<std::string>, JsonError> read_optional_string(const Value& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto s = read_string(v);
    if (!s) return unexpected(s.error());
    return std::optional<std::string>{std::move(*s)};
}

Expected<std::vector<std::string>, JsonError> read_string_list(const Value& v) {
    if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        auto s = read_string(item);
        if (!s) return unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

std::optional<JsonError> read_fields(const Value& object, std::string_view expecting,
                                     std::span<const std::string_view> names,
                                     const FieldHandler& on_field, std::vector<bool>& seen) {
    seen.assign(names.size(), false);
    if (!object.is_object()) return invalid_type(object, expecting);
    for (const auto& m : object.members) {
        std::size_t idx = names.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == m.key) { idx = i; break; }
        if (idx == names.size()) continue;
        if (seen[idx]) return duplicate_field(m);
        seen[idx] = true;
        if (auto err = on_field(idx, m.value)) return err;
    }
    return std::nullopt;
}

std::optional<JsonError> first_missing(const Value& object, std::span<const std::string_view> names,
                                       const std::vector<bool>& seen, std::size_t required) {
    for (std::size_t i = 0; i < required && i < names.size(); ++i)
        if (!seen[i]) return missing_field(object, names[i]);
    return std::nullopt;
}

}  // namespace dw::json
