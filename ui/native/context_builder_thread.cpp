#include "ui/native/context_builder_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace dw::ui {
namespace {

class ThreadAttributes {
public:
    ThreadAttributes() { ok_ = pthread_attr_init(&attr_) == 0; }
    ~ThreadAttributes() {
        if (ok_) pthread_attr_destroy(&attr_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    bool ok() const { return ok_; }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_{};
    bool ok_ = false;
};

void* run_job(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Expected<bool, int> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
    ThreadAttributes attributes;
    if (!attributes.ok()) return unexpected(ENOMEM);
    if (int err = pthread_attr_setstacksize(attributes.get(), stack_bytes)) return unexpected(err);
    pthread_t thread;
    if (int err = pthread_create(&thread, attributes.get(), run_job, const_cast<std::function<void()>*>(&job)))
        return unexpected(err);
    pthread_setname_np(thread, "ctx-builder");
    pthread_join(thread, nullptr);
    return true;
}

Expected<std::unique_ptr<const AppContext>, ContextBuildError> build_context_on_builder_thread(
    const PageAssets& pages, const ContextBuilder& builder) {
    std::unique_ptr<const AppContext> built;
    std::string failure;
    auto context_builder_thread = [&] {
        try {
            built = std::make_unique<const AppContext>(builder(pages));
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
    };
    auto ran = run_on_thread_with_stack(kContextBuilderStackBytes, context_builder_thread);
    if (!ran)
        return unexpected(ContextBuildError{ContextBuildError::Kind::thread_not_created,
                                            std::string("unable to create thread with 8MiB stack: ") +
                                                std::strerror(ran.error())});
    if (!built)
        return unexpected(ContextBuildError{ContextBuildError::Kind::build_failed,
                                            "the generated application context failed during its creation: " +
                                                failure});
    return built;
}

std::unique_ptr<const AppContext> app_context_or_exit(const PageAssets& pages, const ContextBuilder& builder) {
    auto context = build_context_on_builder_thread(pages, builder);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().message.c_str());
        std::fflush(stderr);
        std::exit(101);
    }
    return std::move(*context);
}

}  // namespace dw::ui
