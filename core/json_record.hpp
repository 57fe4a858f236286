// Reading a record (a struct of named fields) from its JSON object form or from its
// positional array form, as every settings file and reply allows.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace dw::json {

struct RecordShape {
    std::string_view expecting;              // "struct Config"
    std::span<const std::string_view> names;  // the fields in declaration order
    std::size_t required_in_object = 0;       // fields [0, n) must be present in the object form
    std::size_t required_in_array = 0;        // elements [0, n) must be present in the array form
};

// Calls `on_field` for each field present, in document order for an object and in
// field order for an array, and stops at the first error. Fields left out keep whatever
// the caller put there before. An array shorter than required is an "invalid length"
// error expecting "<struct> with <N> elements"; a longer one is "trailing characters".
// Anything but an object or an array is an invalid-type error naming the struct.
std::optional<JsonError> read_record(const Value& v, const RecordShape& shape, const FieldHandler& on_field);

// Stores a reader's result into `field`, or hands back its error: the body of most
// field handlers.
template <class T, class R>
std::optional<JsonError> assign(T& field, R&& result) {
    if (!result) return result.error();
    field = std::move(*result);
    return std::nullopt;
}

}  // namespace dw::json
