// The answer to one command call from a page: a JSON value or an error text, given
// exactly once, from any thread.
//
// Answering twice is a programming error: a debug build stops at the assertion, a
// release build keeps the first answer. A reply dropped unanswered (a body that lost
// it, a task the runtime dropped) answers NO_REPLY_TEXT, so no page waits for ever.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/expected.hpp"

namespace dw {

// The compact JSON text of the reply value, or the error text that rejects the call.
using CommandResult = Expected<std::string, std::string>;

inline constexpr const char* NO_REPLY_TEXT = "Command ended without a reply";

class CommandReply {
public:
    using Deliver = std::function<void(CommandResult)>;

    CommandReply() = default;
    explicit CommandReply(Deliver deliver);
    CommandReply(CommandReply&& other) noexcept;
    CommandReply& operator=(CommandReply&& other) noexcept;
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;
    ~CommandReply();

    void answer(CommandResult result);
    void ok(std::string json) { answer(CommandResult(std::move(json))); }
    void fail(std::string text) { answer(unexpected(std::move(text))); }

    bool answered() const;

private:
    struct State;
    void drop() noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace dw
