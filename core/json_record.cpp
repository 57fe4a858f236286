#include "core/json_record.hpp"

#include <fmt/format.h>

namespace dw::json {

std::optional<JsonError> read_record(const Value& v, const RecordShape& shape, const FieldHandler& on_field) {
    if (v.is_array()) {
        const auto& items = v.items;
        for (std::size_t i = 0; i < shape.names.size(); ++i) {
            if (i >= items.size()) {
                if (i < shape.required_in_array)
                    return invalid_length(v, i, fmt::format("{} with {} elements", shape.expecting, shape.names.size()));
                break;
            }
            if (auto err = on_field(i, items[i])) return err;
        }
        if (items.size() > shape.names.size()) return items[shape.names.size()].error("trailing characters");
        return std::nullopt;
    }
    std::vector<bool> seen;
    if (auto err = read_fields(v, shape.expecting, shape.names, on_field, seen)) return err;
    return first_missing(v, shape.names, seen, shape.required_in_object);
}

}  // namespace dw::json
