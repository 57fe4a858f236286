#include "desktop/shell/command_reply.hpp"

#include <cassert>
#include <cstdio>
#include <mutex>
#include <utility>

namespace dw {

struct CommandReply::State {
    std::mutex mutex;
    Deliver deliver;
    bool answered = false;
};

CommandReply::CommandReply(Deliver deliver) : state_(std::make_unique<State>()) {
    state_->deliver = std::move(deliver);
}

CommandReply::CommandReply(CommandReply&& other) noexcept : state_(std::move(other.state_)) {}

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
    if (this != &other) {
        drop();
        state_ = std::move(other.state_);
    }
    return *this;
}

CommandReply::~CommandReply() { drop(); }

void CommandReply::answer(CommandResult result) {
    Deliver deliver;
    {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (state_->answered) {
            std::fputs("command reply answered twice\n", stderr);
            assert(!"command reply answered twice");
            return;
        }
        state_->answered = true;
        deliver = std::move(state_->deliver);
    }
    if (deliver) deliver(std::move(result));
}

bool CommandReply::answered() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

void CommandReply::drop() noexcept {
    if (!state_) return;
    try {
        if (!answered()) answer(unexpected(std::string(NO_REPLY_TEXT)));
    } catch (...) {
    }
    state_.reset();
}

}  // namespace dw
