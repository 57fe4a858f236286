#include "ui/native/bridge.hpp"

#include "core/json_write.hpp"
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
