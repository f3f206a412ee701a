#include "elevation/elevation.hpp"

#include "pal/process.hpp"

namespace vb {

bool ElevationTest::elevated() {
    std::lock_guard lock(mutex_);
    if (const auto answer = kept()) return *answer;
    const auto exit_code = pal::run_process(pal::system_tool("net"), {"session"}, pal::ChildStreams::discard);
    if (!exit_code) return false;
    kept_.store(*exit_code == 0 ? Kept::elevated : Kept::not_elevated, std::memory_order_release);
    return *exit_code == 0;
}

std::optional<bool> ElevationTest::kept() const {
    switch (kept_.load(std::memory_order_acquire)) {
        case Kept::none: return std::nullopt;
        case Kept::elevated: return true;
        case Kept::not_elevated: return false;
    }
    return std::nullopt;
}

}  // namespace vb
