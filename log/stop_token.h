// A request to stop long work, made on one thread and seen on another.
#pragma once

#include <atomic>

namespace light {

// Looked at now and then by a search or a sort; an empty token never asks.
class StopToken {
public:
    StopToken() = default;
    explicit StopToken(const std::atomic<bool>& flag) : flag_(&flag) {}

    bool requested() const { return flag_ && flag_->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* flag_ = nullptr;
};

} // namespace light
