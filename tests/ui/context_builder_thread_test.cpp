#include "ui/native/context_builder_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace dw::ui {
namespace {

TEST(ContextBuilderThread, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::thread::id builder_id;
    auto probe = [&](const PageAssets& pages) {
        pthread_attr_t attr;
        EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        builder_id = std::this_thread::get_id();
        return build_app_context(pages);
    };
    auto context = build_context_on_builder_thread(embedded_page_assets(), probe);
    ASSERT_TRUE(context) << context.error().message;
    EXPECT_GE(stack, kContextBuilderStackBytes);
    EXPECT_EQ(kContextBuilderStackBytes, 8388608u);
    EXPECT_NE(builder_id, std::this_thread::get_id());
    EXPECT_EQ((*context)->config.version, "0.1.7");
    EXPECT_EQ((*context)->pages, &embedded_page_assets());
}

TEST(ContextBuilderThread, AFailureOnTheBuilderIsReportedNotThrown) {
    auto failing = [](const PageAssets&) -> AppContext { throw std::invalid_argument("bad version"); };
    auto context = build_context_on_builder_thread(embedded_page_assets(), failing);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().kind, ContextBuildError::Kind::build_failed);
    EXPECT_EQ(context.error().message, "the generated application context failed during its creation: bad version");
}

TEST(ContextBuilderThread, StartUpExitsWith101WhenBuildingFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto failing = [](const PageAssets&) -> AppContext { throw std::runtime_error("boom"); };
    EXPECT_EXIT(app_context_or_exit(embedded_page_assets(), failing), testing::ExitedWithCode(101),
                "^the generated application context failed during its creation: boom\n$");
}

TEST(ContextBuilderThread, AThreadThatCannotBeCreatedIsAnError) {
    // A stack below the system minimum cannot be set.
    auto ran = run_on_thread_with_stack(1, [] {});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), EINVAL);
}

}  // namespace
}  // namespace dw::ui
