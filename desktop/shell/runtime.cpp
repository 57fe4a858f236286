#include "desktop/shell/runtime.hpp"

#include <stdexcept>

namespace dw {

std::string task_failure_text(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "task failed with an unknown error";
}

Runtime::Runtime(RuntimeOptions options) : blocking_(options.max_blocking), workers_(options.max_workers) {}

}  // namespace dw
