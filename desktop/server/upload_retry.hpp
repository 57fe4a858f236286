// The attempt loop of the event and usage uploads: five attempts at most, with a
// doubling back-off and a jitter taken from the wall clock between them.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/expected.hpp"
#include "core/time.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

inline constexpr int kUploadAttempts = 5;
inline constexpr std::chrono::milliseconds kFirstBackoff{100};
inline constexpr std::chrono::milliseconds kMaxBackoff{10000};

using Sleeper = std::function<void(std::chrono::milliseconds)>;
using WallClock = std::function<Instant()>;

// Where the loop sleeps and where it reads the wall clock for the jitter. Empty members
// mean the calling thread's real sleep and the system clock; tests pass recorders.
struct BackoffEnv {
    Sleeper sleep;
    WallClock wall_now;

    void pause(std::chrono::milliseconds d) const;
    Instant now() const;
};

// n mod (backoff / 2 + 1), n being the sub-second nanoseconds of `wall_now`, or 0 when the
// clock reads earlier than 1970.
std::chrono::milliseconds backoff_jitter(std::chrono::milliseconds backoff, Instant wall_now);

// Errors worth another attempt: no reply, 429 and 500 to 599.
bool is_retryable(const SyncError& error);

// Runs `attempt()` (returning Expected<T, SyncError>) until it succeeds, at most five
// times. After a failure, in this order: an error for which `ends_at_once` holds is
// returned as it is; the fifth failure becomes SyncError::RetriesExhausted whatever it
// was; an error that is not retryable is returned; otherwise the loop sleeps the back-off
// plus the jitter, doubles the back-off (at most 10 s) and tries again.
template <class Attempt, class EndsAtOnce>
auto retry_backoff(Attempt&& attempt, const BackoffEnv& env, EndsAtOnce&& ends_at_once)
    -> std::invoke_result_t<Attempt&> {
    std::chrono::milliseconds backoff = kFirstBackoff;
    for (int index = 0;; ++index) {
        auto outcome = attempt();
        if (outcome) return outcome;
        const SyncError& error = outcome.error();
        if (ends_at_once(error)) return outcome;
        if (index >= kUploadAttempts - 1) return unexpected(SyncError{SyncError::RetriesExhausted{}});
        if (!is_retryable(error)) return outcome;
        env.pause(backoff + backoff_jitter(backoff, env.now()));
        backoff = std::min(backoff * 2, kMaxBackoff);
    }
}

template <class Attempt>
auto retry_backoff(Attempt&& attempt, const BackoffEnv& env) -> std::invoke_result_t<Attempt&> {
    return retry_backoff(std::forward<Attempt>(attempt), env, [](const SyncError&) { return false; });
}

}  // namespace dw
