// Strict JSON reading for the stored records and server replies.
//
// nlohmann::json alone accepts duplicate keys silently and converts numbers without
// checks, so the text is parsed through its SAX interface into a small tree that keeps
// every member in document order (duplicates included), tells integers from fractions
// and remembers where each value ended. Record readers walk that tree with the helpers
// below and report errors with line and column. Texts come from servers and files, so
// nesting is limited and trees are freed without recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace dw::json {

struct JsonError {
    std::string message;
    std::size_t line = 0;  // 0 when the value did not come from text
    std::size_t column = 0;

    // "message at line L column C", or the message alone without a position.
    std::string to_string() const;
    bool operator==(const JsonError&) const = default;
};

struct Member;

// Arrays and objects may nest this deep; a deeper text is refused.
inline constexpr std::size_t kMaxDepth = 128;

class Value {
public:
    Value() = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Frees the children with a loop, never by recursion.
    ~Value();

    enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;    // Kind::Integer (negative numbers)
    std::uint64_t unsigned_ = 0; // Kind::Unsigned (numbers >= 0)
    double floating = 0;         // Kind::Float
    std::string text;            // Kind::String; the literal text for Kind::Float
    std::vector<Value> items;    // Kind::Array
    std::vector<Member> members; // Kind::Object, document order, duplicates kept
    std::size_t line = 0;        // where the value ended in the source text (0: unknown)
    std::size_t column = 0;

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }

    // The first member with this key, or nullptr.
    const Value* find(std::string_view key) const;

    // An error positioned at the end of this value.
    JsonError error(std::string message) const;
};

struct Member {
    std::string key;
    std::size_t line = 0;  // where the key ended
    std::size_t column = 0;
    Value value;
};

// Parses one JSON text: a single value with only JSON whitespace around it.
// A byte-order mark is an error, as is any trailing text, and so is nesting deeper than
// kMaxDepth ("recursion limit exceeded").
Expected<Value, JsonError> parse(std::string_view text);

// Replaces ill-formed UTF-8 sequences by U+FFFD, so that outside text can always be
// written back as JSON.
std::string sanitize_utf8(std::string_view text);

// serde-like description of a value for type errors: `string "x"`, `integer `5``, ...
std::string describe(const Value& v);

JsonError invalid_type(const Value& v, std::string_view expected);
JsonError invalid_value(const Value& v, std::string_view expected);
JsonError missing_field(const Value& object, std::string_view name);
JsonError duplicate_field(const Member& m);
JsonError invalid_length(const Value& array, std::size_t found, std::string_view expected);

Expected<bool, JsonError> read_bool(const Value& v);
Expected<std::uint8_t, JsonError> read_u8(const Value& v);
Expected<std::uint32_t, JsonError> read_u32(const Value& v);
Expected<std::uint64_t, JsonError> read_u64(const Value& v);
Expected<std::int64_t, JsonError> read_i64(const Value& v);
Expected<std::string, JsonError> read_string(const Value& v);
// null reads as none.
Expected<std::optional<std::string>, JsonError> read_optional_string(const Value& v);
Expected<std::vector<std::string>, JsonError> read_string_list(const Value& v);

// Walks the members of an object in document order. Keys outside `names` are skipped
// with their value; a known key given twice is a "duplicate field" error. `on_field`
// gets the index into `names` and the value and may return an error, which stops the
// walk. `seen` (same length as `names`) tells afterwards which fields were present.
// A value that is not an object is an invalid-type error naming `expecting`.
using FieldHandler = std::function<std::optional<JsonError>(std::size_t, const Value&)>;
std::optional<JsonError> read_fields(const Value& object, std::string_view expecting,
                                     std::span<const std::string_view> names,
                                     const FieldHandler& on_field, std::vector<bool>& seen);

// The first required field (indices below `required`) that `seen` lacks, as a
// "missing field" error at the object's end.
std::optional<JsonError> first_missing(const Value& object, std::span<const std::string_view> names,
                                       const std::vector<bool>& seen, std::size_t required);

}  // namespace dw::json
