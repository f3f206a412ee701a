#include "elevation/elevation.hpp"

#include "pal/process.hpp"

namespace vb {

bool ElevationTest::elevated() {
    std::lock_guard lock(mutex_);
    if (kept_) return *kept_;
    const auto exit_code = pal::run_process(pal::system_tool("net"), {"session"}, pal::ChildStreams::discard);
    if (!exit_code) return false;
    kept_ = *exit_code == 0;
    return *kept_;
}

std::optional<bool> ElevationTest::kept() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return kept_;
}

}  // namespace vb
