#include "ui/native/bridge.hpp"

#include "core/json_write.hpp"
#include "core/unicode.hpp"
#include "ui/native/bridge_shim.hpp"

namespace dw::ui {

bool is_shell_operation(std::string_view name) {
    auto dot = name.find('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

Expected<bool, std::string> check_shell_operation(const PermissionStore& store, std::string_view label,
                                                  std::string_view operation, PageOrigin origin) {
    if (store.allowed(label, operation, origin)) return true;
    return unexpected(refusal_text(label, operation));
}

std::optional<std::string> page_string_from_json(std::string_view json) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
    json = json.substr(1, json.size() - 2);
    std::u16string units;
    units.reserve(json.size());
    std::size_t plain = 0;  // start of the run of characters without escapes
    auto flush = [&](std::size_t end) { units += utf8_to_utf16(json.substr(plain, end - plain)); };
    for (std::size_t i = 0; i < json.size();) {
        const char c = json[i];
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            ++i;
            continue;
        }
        flush(i);
        if (i + 1 >= json.size()) return std::nullopt;
        const char e = json[i + 1];
        i += 2;
        switch (e) {
            case '"': units += u'"'; break;
            case '\\': units += u'\\'; break;
            case '/': units += u'/'; break;
            case 'b': units += u'\b'; break;
            case 'f': units += u'\f'; break;
            case 'n': units += u'\n'; break;
            case 'r': units += u'\r'; break;
            case 't': units += u'\t'; break;
            case 'u': {
                if (i + 4 > json.size()) return std::nullopt;
                char16_t unit = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    const char h = json[i + k];
                    unit = static_cast<char16_t>(unit << 4);
                    if (h >= '0' && h <= '9') unit = static_cast<char16_t>(unit | (h - '0'));
                    else if (h >= 'a' && h <= 'f') unit = static_cast<char16_t>(unit | (h - 'a' + 10));
                    else if (h >= 'A' && h <= 'F') unit = static_cast<char16_t>(unit | (h - 'A' + 10));
                    else return std::nullopt;
                }
                units += unit;
                i += 4;
                break;
            }
            default: return std::nullopt;
        }
        plain = i;
    }
    flush(json.size());
    return utf16_to_utf8_keeping_lone_surrogates(units);
}

std::string bridge_reply_text(const BridgeResult& result) {
    if (result) return R"({"ok":true,"value":)" + (result->empty() ? std::string("null") : *result) + "}";
    return R"({"ok":false,"error":)" + json::dump_compact(json::Sorted(result.error())) + "}";
}

std::string bridge_shim_script(std::string_view label) {
    std::string script(bridge_shim_source());
    while (!script.empty() && (script.back() == '\n' || script.back() == ' ')) script.pop_back();
    return script + "(" + json::dump_compact(json::Sorted(std::string(label))) + ");\n";
}

}  // namespace dw::ui
