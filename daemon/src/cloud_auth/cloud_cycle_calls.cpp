#include "cloud_auth/cloud_cycle_calls.hpp"

#include <utility>

namespace vb {

void CloudCycleCalls::call(CloudAuth auth) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(auth);
    }
    calls_.raise();
}

std::optional<CloudAuth> CloudCycleCalls::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, std::nullopt);
}

}  // namespace vb
