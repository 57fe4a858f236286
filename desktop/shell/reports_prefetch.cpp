#include "desktop/shell/reports_prefetch.hpp"

#include <condition_variable>
#include <exception>
#include <utility>

namespace dw {

struct ReportsPrefetch::Kept {
    Kept(std::uint32_t days, Clock::time_point begun, Read read) : days(days), begun(begun), read(std::move(read)) {}

    // Runs the read unless another thread has begun it; false then.
    bool run() {
        {
            std::lock_guard lock(mutex);
            if (claimed) return false;
            claimed = true;
        }
        CommandResult reply = unexpected(std::string("reports read failed"));
        try {
            reply = read();
        } catch (const std::exception& e) {
            reply = unexpected(std::string(e.what()));
        } catch (...) {
        }
        std::lock_guard lock(mutex);
        result = std::move(reply);
        done.notify_all();
        return true;
    }

    // A read no one will take is not run.
    void cancel() {
        std::lock_guard lock(mutex);
        claimed = true;
    }

    CommandResult wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return result.has_value(); });
        return std::move(*result);
    }

    const std::uint32_t days;
    const Clock::time_point begun;
    const Read read;
    std::mutex mutex;
    std::condition_variable done;
    bool claimed = false;
    std::optional<CommandResult> result;
};

void ReportsPrefetch::begin(Runtime& runtime, std::uint32_t days, Read read, Clock::time_point now) {
    auto kept = std::make_shared<Kept>(days, now, std::move(read));
    std::shared_ptr<Kept> replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(kept_, kept);
    }
    if (replaced) replaced->cancel();  // no one takes it now
    if (runtime.spawn([kept] { (void)kept->run(); })) return;
    std::lock_guard lock(mutex_);
    if (kept_ == kept) kept_.reset();  // the runtime is shutting down
}

std::optional<std::string> ReportsPrefetch::take(std::uint32_t days, Clock::time_point now) {
    std::shared_ptr<Kept> kept;
    {
        std::lock_guard lock(mutex_);
        kept = std::exchange(kept_, nullptr);
    }
    if (!kept) return std::nullopt;
    if (kept->days != days || now - kept->begun > kFresh) {
        kept->cancel();
        return std::nullopt;
    }
    (void)kept->run();
    CommandResult reply = kept->wait();
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

}  // namespace dw
