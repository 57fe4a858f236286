#include "ui/native/page_response.hpp"

namespace dw::ui {

PageResponse page_response(const PageTable& table, std::string_view path) {
    PageResponse response;
    if (auto bytes = table.lookup(path)) {
        response.status = 200;
        response.body = std::move(*bytes);
        if (auto type = content_type_of(path)) response.headers.emplace_back("Content-Type", *type);
    }
    response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    return response;
}

}  // namespace dw::ui
